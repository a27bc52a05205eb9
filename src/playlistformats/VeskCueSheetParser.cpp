#include "VeskCueSheetParser.h"

#include "VeskCueLineSyntax.h"
#include "VeskCueParserError.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskNetworkError.h"
#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <vector>

namespace vesk::VeskCueSheetParser {

namespace {

namespace Syntax = VeskCueLineSyntax;
using Command = Syntax::Command;

// Lines and tracks between two looks at the task's cancellation.
constexpr qsizetype kCancellationInterval = 128;

bool isLineBreak(char16_t unit)
{
    switch (unit) {
    case u'\n': case u'\r': case u'\v': case u'\f':
    case u'\u0085': case u'\u2028': case u'\u2029':
        return true;
    default:
        return false;
    }
}

qsizetype countLinePieces(QStringView text)
{
    qsizetype pieces = 1;
    for (const QChar unit : text)
        pieces += isLineBreak(unit.unicode()) ? 1 : 0;
    return pieces;
}

// One sentence for every reason the bounded read gives up, which it does not
// tell apart: the code alone says "too large", which is wrong for a sheet
// that is missing or a link.
VeskError unreadableSheet(const QString& path)
{
    return VeskError::file(VeskFileErrorCode::fileReadTooLarge, path,
        QStringLiteral("The CUE sheet \u201C%1\u201D couldn\u2019t be read: it is missing, empty, a link, "
                       "not a regular file or larger than %2.")
            .arg(QFileInfo(path).fileName(), VeskNetworkError::limitText(kMaximumSheetBytes)));
}

VeskError tooLarge(const QString& path)
{
    return VeskError::file(VeskFileErrorCode::fileReadTooLarge, path);
}

// The sheet as its lines are read: the current FILE and the pending TRACK,
// which takes TITLE, PERFORMER, SONGWRITER, PREGAP and INDEX lines until the
// next FILE or TRACK line completes it. INDEX lines between a FILE line and
// the next TRACK still belong to the track that FILE line completed.
class SheetBuilder {
public:
    explicit SheetBuilder(const QUrl& sheetURL)
        : m_sheetPath(VeskPaths::path(sheetURL))
        , m_sheetFolder(VeskPaths::parentFolderPath(m_sheetPath))
    {
        m_sheet.sourceURL = sheetURL;
    }

    VeskStatus apply(QStringView line)
    {
        switch (Syntax::command(line)) {
        case Command::none:
        case Command::rem:
            return {};
        case Command::file:
            return file(line);
        case Command::track:
            return track(line);
        case Command::title:
            (m_pending ? m_pending->title : m_sheet.title) = text(line);
            return {};
        case Command::performer:
            (m_pending ? m_pending->performer : m_sheet.performer) = text(line);
            return {};
        case Command::songwriter:
            if (m_pending)
                m_pending->songwriter = text(line);
            return {};
        case Command::catalog:
            m_sheet.catalog = text(line);
            return {};
        case Command::pregap:
            return pregap(line);
        case Command::index:
            return index(line);
        }
        return {};
    }

    VeskResult<VeskCueSheet> finish()
    {
        if (VeskStatus completed = completePendingTrack(); !completed)
            return completed.error();
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        std::vector<bool> seen(static_cast<std::size_t>(kMaximumTrackNumber) + 1, false);
        for (const VeskCueTrack& track : m_sheet.tracks) {
            if (seen[static_cast<std::size_t>(track.number)])
                return fault(VeskCueParserError::duplicateTrackNumber());
            seen[static_cast<std::size_t>(track.number)] = true;
        }
        for (qsizetype i = 0; i < m_sheet.tracks.size(); ++i) {
            if (i % kCancellationInterval == 0) {
                if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                    return cancelled.error();
            }
            VeskCueTrack& track = m_sheet.tracks[i];
            if (track.title.isEmpty())
                track.title = QStringLiteral("Track %1").arg(track.number);
            if (track.performer.isEmpty())
                track.performer = m_sheet.performer;
        }
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        return std::move(m_sheet);
    }

private:
    VeskError fault(const VeskCueParserError& error) const { return error.toError(m_sheetPath); }

    static QString text(QStringView line)
    {
        return VeskText::prefixGraphemes(Syntax::unquote(line), kMaximumTextCharacters);
    }

    VeskStatus file(QStringView line)
    {
        if (VeskStatus completed = completePendingTrack(); !completed)
            return completed;
        QString value = Syntax::unquote(line);
        // An unquoted name is followed by its type word ("FILE disc.flac
        // WAVE"), which is no part of the name.
        if (!Syntax::isQuoted(line) && Syntax::words(line).hasAtLeast(3)) {
            qsizetype end = value.size();
            while (end > 0 && !Syntax::isSeparator(value.at(end - 1)))
                --end;
            while (end > 0 && Syntax::isSeparator(value.at(end - 1)))
                --end;
            value.truncate(end);
        }
        if (value.isEmpty() || value.contains(QChar(u'\0'))
            || VeskText::utf8ByteCount(value) > kMaximumFilePathBytes)
            return fault(VeskCueParserError::invalidFilePath(value));
        m_currentFile = audioFileURL(value);
        return {};
    }

    // A FILE value relative to the sheet's folder, even when it begins with
    // a slash. Windows rippers write their own separators ("Disc 1\01.flac",
    // "C:\Rips\01.flac"); on this system a backslash is an ordinary
    // character of a name, so such a value is taken as written while that
    // file exists and read with folder separators only when it does not.
    QUrl audioFileURL(const QString& value) const
    {
        const QUrl asWritten = inSheetFolder(value);
        if (!value.contains(u'\\') || QFileInfo::exists(VeskPaths::path(asWritten)))
            return asWritten;
        QString windowsPath = value;
        if (windowsPath.size() >= 2 && windowsPath.at(1) == u':' && isAsciiLetter(windowsPath.at(0)))
            windowsPath.remove(0, 2);
        windowsPath.replace(u'\\', u'/');
        const QUrl separated = inSheetFolder(windowsPath);
        return QFileInfo::exists(VeskPaths::path(separated)) ? separated : asWritten;
    }

    QUrl inSheetFolder(const QString& relative) const
    {
        return VeskPaths::standardizedFileURL(QUrl::fromLocalFile(m_sheetFolder + QLatin1Char('/') + relative));
    }

    static bool isAsciiLetter(QChar unit)
    {
        return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
    }

    VeskStatus track(QStringView line)
    {
        if (VeskStatus completed = completePendingTrack(); !completed)
            return completed;
        const Syntax::Words words = Syntax::words(line);
        const std::optional<qint64> number = words.hasAtLeast(3) ? Syntax::decimalInteger(words.first[1]) : std::nullopt;
        if (!number || *number < 1 || *number > kMaximumTrackNumber)
            return fault(VeskCueParserError::invalidTime(line.toString()));
        if (!m_currentFile)
            return fault(VeskCueParserError::missingFile(static_cast<int>(*number)));
        VeskCueTrack track;
        track.id = static_cast<int>(*number);
        track.number = track.id;
        track.type = VeskText::prefixGraphemes(words.first[2].toString(), kMaximumTypeCharacters);
        track.fileURL = *m_currentFile;
        m_pending = std::move(track);
        m_continuesLastTrack = false;
        return {};
    }

    VeskStatus pregap(QStringView line)
    {
        if (!m_pending)
            return {};
        const QStringView word = Syntax::words(line).last;
        const std::optional<qint64> frames = Syntax::time(word);
        if (!frames)
            return fault(VeskCueParserError::invalidTime(word.toString()));
        m_pending->pregapFrames = *frames;
        return {};
    }

    VeskStatus index(QStringView line)
    {
        const Syntax::Words words = Syntax::words(line);
        if (!words.hasAtLeast(3))
            return {};
        VeskCueTrack* track = indexedTrack();
        if (track && track->indexes.size() >= kMaximumIndexesPerTrack)
            return tooLarge(m_sheetPath);
        const std::optional<qint64> number = Syntax::decimalInteger(words.first[1]);
        if (!number || *number < 0 || *number > kMaximumIndexNumber)
            return fault(VeskCueParserError::invalidTime(words.first[1].toString()));
        if (!track)
            return {};
        const std::optional<qint64> frames = Syntax::time(words.first[2]);
        if (!frames)
            return fault(VeskCueParserError::invalidTime(words.first[2].toString()));
        const bool startsTrack = *number == 1
            && std::none_of(track->indexes.cbegin(), track->indexes.cend(),
                [](const VeskCueIndex& index) { return index.number == 1; });
        // A track whose gap ends its predecessor's file starts in the file
        // named after its TRACK line: take that file for the whole track.
        if (startsTrack && !m_pending)
            track->fileURL = *m_currentFile;
        track->indexes.append(VeskCueIndex{static_cast<int>(*number), *frames});
        return {};
    }

    // The track an INDEX line adds to: the pending one, or the one that a
    // FILE line completed when no TRACK line has come since.
    VeskCueTrack* indexedTrack()
    {
        if (m_pending)
            return &*m_pending;
        if (m_continuesLastTrack && !m_sheet.tracks.isEmpty())
            return &m_sheet.tracks.last();
        return nullptr;
    }

    VeskStatus completePendingTrack()
    {
        if (!m_pending)
            return {};
        if (m_sheet.tracks.size() >= kMaximumTracks)
            return tooLarge(m_sheetPath);
        m_sheet.tracks.append(std::move(*m_pending));
        m_pending.reset();
        m_continuesLastTrack = true;
        return {};
    }

    QString m_sheetPath;
    QString m_sheetFolder;
    VeskCueSheet m_sheet;
    std::optional<QUrl> m_currentFile;
    std::optional<VeskCueTrack> m_pending;
    // Set once a FILE line has completed a track and until the next TRACK.
    bool m_continuesLastTrack = false;
};

} // namespace

VeskResult<VeskCueSheet> parse(const QUrl& sheetURL)
{
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    const QString path = VeskPaths::path(sheetURL);
    std::optional<QByteArray> bytes;
    if (sheetURL.isLocalFile())
        bytes = VeskAtomicPersistence::readBoundedFile(path, kMaximumSheetBytes);
    // A read cut short by cancellation is reported as such, not as a bad file.
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    if (!bytes)
        return unreadableSheet(path);

    const QString text = VeskText::decodeTextFile(*bytes);
    bytes.reset();
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    if (countLinePieces(text) > kMaximumLinePieces)
        return tooLarge(path);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();

    SheetBuilder builder(sheetURL);
    qsizetype pieceIndex = 0;
    qsizetype begin = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !isLineBreak(text.at(at).unicode()))
            continue;
        if (pieceIndex++ % kCancellationInterval == 0) {
            if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                return cancelled.error();
        }
        const QStringView line = VeskText::trimmedView(QStringView(text).sliced(begin, at - begin));
        begin = at + 1;
        if (line.isEmpty())
            continue;
        if (VeskStatus applied = builder.apply(line); !applied)
            return applied.error();
    }
    return builder.finish();
}

} // namespace vesk::VeskCueSheetParser
