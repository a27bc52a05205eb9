#include "VeskTagPayload.h"

#include "library/LibraryNormalization.h"
#include "library/LibraryPathNames.h"
#include "library/LibraryTrackRecord.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace vesk {

namespace {

// Library numbers are 64-bit; one that a tag field cannot hold is left out
// rather than written cut to another number.
std::optional<int> tagNumber(const LibraryOptionalInteger& value)
{
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

// A text the record holds of its own: one that is not blank.
std::optional<QString> ownText(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty() ? text : std::nullopt;
}

// A name the record holds of its own: one that is not blank and not the
// name the library derived from the file's place.
std::optional<QString> ownName(const QString& name, const QString& derived)
{
    return name == derived ? std::nullopt : ownText(name);
}

// The year a date's text gives a reader: its first four characters, trimmed
// first, as a whole number with an optional sign.
std::optional<int> yearOfDate(const QString& date)
{
    const QString year = date.trimmed().left(4);
    const qsizetype digits = year.startsWith(u'+') || year.startsWith(u'-') ? 1 : 0;
    if (year.size() == digits
        || !std::all_of(year.begin() + digits, year.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return year.toInt();
}

bool isCueVirtualTrack(const LibraryTrackRecord& record)
{
    return record.virtualSegmentStart.has_value()
        || LibraryNormalization::cueSegmentStart(record.id, record.path).has_value();
}

} // namespace

VeskTagPayload tagPayload(const LibraryTrackRecord& record, std::optional<QByteArray> artworkData)
{
    const LibraryPathNames derived = LibraryPathNames::of(record.path);
    VeskTagPayload payload;
    // A CUE virtual track's title names its segment; the file holds the
    // whole sheet's tracks, so the title is never written into it.
    if (!isCueVirtualTrack(record) && !LibraryPathNames::isTitleOf(record.title, record.path))
        payload.title = ownText(record.title);
    payload.artist = ownName(record.artist, derived.artist);
    payload.albumArtist = ownText(record.albumArtist.toOptional());
    payload.album = ownName(record.album, derived.album);
    payload.genre = ownText(record.genre);
    payload.composer = ownText(record.composer);
    payload.lyricist = ownText(record.lyricist.toOptional());
    payload.year = tagNumber(record.year);
    payload.trackNumber = tagNumber(record.trackNumber);
    payload.trackCount = tagNumber(record.trackCount);
    payload.discNumber = tagNumber(record.discNumber);
    payload.discCount = tagNumber(record.discCount);
    payload.bpm = tagNumber(record.bpm);
    payload.comment = ownText(record.comment.toOptional());
    payload.lyrics = ownText(record.lyrics.toOptional());
    payload.artworkData = std::move(artworkData);
    return payload;
}

bool setsAnyValue(const VeskTagPayload& payload)
{
    if (payload.artworkData)
        return true;
    if (!payload.textTags)
        return false;
    const std::optional<QString>* texts[] = {&payload.title, &payload.artist, &payload.albumArtist, &payload.album,
        &payload.genre, &payload.composer, &payload.lyricist, &payload.comment, &payload.lyrics};
    const std::optional<int>* numbers[] = {&payload.year, &payload.trackNumber, &payload.trackCount,
        &payload.discNumber, &payload.discCount, &payload.bpm};
    return std::any_of(std::begin(texts), std::end(texts), [](const auto* text) { return text->has_value(); })
        || std::any_of(std::begin(numbers), std::end(numbers), [](const auto* number) { return number->has_value(); });
}

VeskTagPayload withoutUnchangedValues(VeskTagPayload payload, const std::optional<QString>& fileDate,
    const std::optional<QString>& fileComment)
{
    // A date that is just the year is what the write would make of it.
    if (payload.year && fileDate && yearOfDate(*fileDate) == payload.year
        && fileDate->trimmed() != QString::number(*payload.year))
        payload.year.reset();
    if (payload.comment && fileComment && payload.comment->trimmed() == fileComment->trimmed())
        payload.comment.reset();
    return payload;
}

std::optional<QString> writtenText(const std::optional<QString>& value)
{
    return value && !value->trimmed().isEmpty() ? value : std::nullopt;
}

std::pair<QString, QString> numberAndTotalOf(const QString& text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {text.trimmed(), QString()};
    return {text.left(slash).trimmed(), text.mid(slash + 1).trimmed()};
}

std::optional<QString> numberOfTotal(std::optional<int> number, std::optional<int> total, const QString& current)
{
    if (!number && !total)
        return std::nullopt;
    const auto [currentNumber, currentTotal] = numberAndTotalOf(current);
    const QString numberText = number ? QString::number(*number) : currentNumber;
    const QString totalText = total ? QString::number(*total) : currentTotal;
    if (numberText.isEmpty())
        return QStringLiteral("");
    return totalText.isEmpty() ? numberText : numberText + QLatin1Char('/') + totalText;
}

std::array<VeskID3TextValue, 11> id3TextValues(
    const VeskTagPayload& payload, const QString& currentTrack, const QString& currentDisc)
{
    return {{
        {"TIT2", payload.title},
        {"TPE1", payload.artist},
        {"TPE2", payload.albumArtist},
        {"TALB", payload.album},
        {"TCON", payload.genre},
        {"TCOM", payload.composer},
        {"TEXT", payload.lyricist},
        {"TDRC", decimalTagText(payload.year)},
        {"TRCK", numberOfTotal(payload.trackNumber, payload.trackCount, currentTrack)},
        {"TPOS", numberOfTotal(payload.discNumber, payload.discCount, currentDisc)},
        {"TBPM", decimalTagText(payload.bpm)},
    }};
}

QList<QByteArray> id3FramesMeaning(const QByteArray& id)
{
    // ID3v2.3 spreads the recording time over the year, its day and month,
    // its time of day and free-form recording dates.
    if (id == "TDRC")
        return {"TDRC", "TYER", "TDAT", "TIME", "TRDA"};
    return {id};
}

} // namespace vesk
