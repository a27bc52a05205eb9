#include "fuzz/FuzzSupport.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"
#include "playlistformats/VeskCueParserError.h"
#include "playlistformats/VeskCueSheetParser.h"

#include <vector>

using namespace vesk;

namespace {

namespace Parser = VeskCueSheetParser;

// A frame count no valid time exceeds: 1000000 minutes, 59 s, 74 frames.
constexpr qint64 kLargestTimeFrames = (1'000'000LL * 60 + 59) * 75 + 74;

bool withinTextLimit(const QString& text, qsizetype characters)
{
    return VeskText::hasAtMostGraphemes(text, characters);
}

void checkSheet(const VeskCueSheet& sheet)
{
    fuzz::require(sheet.tracks.size() <= Parser::kMaximumTracks, "more tracks than the limit");
    fuzz::require(withinTextLimit(sheet.title, Parser::kMaximumTextCharacters)
            && withinTextLimit(sheet.performer, Parser::kMaximumTextCharacters)
            && withinTextLimit(sheet.catalog, Parser::kMaximumTextCharacters),
        "a sheet text is over its limit");
    std::vector<bool> seen(static_cast<std::size_t>(Parser::kMaximumTrackNumber) + 1, false);
    for (const VeskCueTrack& track : sheet.tracks) {
        fuzz::require(track.number >= 1 && track.number <= Parser::kMaximumTrackNumber && track.id == track.number,
            "a track number outside its range");
        fuzz::require(!seen[static_cast<std::size_t>(track.number)], "two tracks share a number");
        seen[static_cast<std::size_t>(track.number)] = true;
        fuzz::require(!track.type.isEmpty() && withinTextLimit(track.type, Parser::kMaximumTypeCharacters),
            "a track type is empty or over its limit");
        fuzz::require(!track.title.isEmpty(), "a track has no title");
        fuzz::require(withinTextLimit(track.title, Parser::kMaximumTextCharacters)
                && withinTextLimit(track.performer, Parser::kMaximumTextCharacters)
                && withinTextLimit(track.songwriter, Parser::kMaximumTextCharacters),
            "a track text is over its limit");
        fuzz::require(track.fileURL.isLocalFile() && track.fileURL == VeskPaths::standardizedFileURL(track.fileURL)
                && VeskPaths::path(track.fileURL).startsWith(QLatin1Char('/')),
            "a track's file is not a standardized absolute file URL");
        fuzz::require(track.pregapFrames >= 0 && track.pregapFrames <= kLargestTimeFrames, "a pregap out of range");
        fuzz::require(track.indexes.size() <= Parser::kMaximumIndexesPerTrack, "more indexes than the limit");
        for (const VeskCueIndex& index : track.indexes) {
            fuzz::require(index.number >= 0 && index.number <= Parser::kMaximumIndexNumber
                    && index.frames >= 0 && index.frames <= kLargestTimeFrames,
                "an index out of range");
        }
    }
}

void checkFailure(const VeskError& error)
{
    fuzz::require(error.isFile(VeskFileErrorCode::fileReadTooLarge) || VeskCueParserError::kindOf(error).has_value(),
        "a failure that is neither a limit nor a CUE error");
    fuzz::require(!error.message.isEmpty(), "a failure without a sentence");
}

VeskResult<VeskCueSheet> parseBytes(const QString& path, const QByteArray& bytes)
{
    fuzz::writeFile(path, bytes);
    return Parser::parse(QUrl::fromLocalFile(path));
}

} // namespace

// The CUE sheet parser on any file content. Whatever it accepts keeps every
// limit and rule of the sheet model; whatever it refuses is refused with a
// limit error or a CUE error and a sentence. Line endings do not matter:
// the same sheet with CR LF instead of LF gives the same outcome while it
// stays within the line limit (UTF-8 and Latin 1 text).
int veskFuzzCueSheet(const uint8_t* data, size_t size)
{
    const QString path = fuzz::scratchFolder() + QStringLiteral("/album.cue");
    const QByteArray bytes = fuzz::bytes(data, size);
    const VeskResult<VeskCueSheet> parsed = parseBytes(path, bytes);
    if (parsed.ok()) {
        checkSheet(*parsed);
        fuzz::require(parsed->sourceURL == QUrl::fromLocalFile(path), "the sheet's own URL changed");
    } else {
        checkFailure(parsed.error());
    }
    fuzz::require(!bytes.isEmpty() || (!parsed.ok() && parsed.error().isFile(VeskFileErrorCode::fileReadTooLarge)),
        "an empty file was not refused");

    // A line feed byte of UTF-16 text is half a character: only other text
    // has its line endings rewritten.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (bytes.isEmpty() || utf16 || bytes.contains('\r') || (bytes.count('\n') + 1) * 2 > Parser::kMaximumLinePieces
        || bytes.size() + bytes.count('\n') > Parser::kMaximumSheetBytes)
        return 0;
    QByteArray crlf = bytes;
    crlf.replace("\n", "\r\n");
    const VeskResult<VeskCueSheet> again = parseBytes(path, crlf);
    fuzz::require(again.ok() == parsed.ok(), "CR LF line endings changed whether the sheet is accepted");
    if (parsed.ok())
        fuzz::require(*again == *parsed, "CR LF line endings changed the sheet");
    else
        fuzz::require(again.error() == parsed.error(), "CR LF line endings changed the failure");
    return 0;
}
