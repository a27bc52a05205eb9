#include "VeskTagPayload.h"

#include "library/LibraryTrackRecord.h"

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

} // namespace

VeskTagPayload tagPayload(const LibraryTrackRecord& record, std::optional<QByteArray> artworkData)
{
    VeskTagPayload payload;
    payload.title = record.title;
    payload.artist = record.artist;
    payload.albumArtist = record.albumArtist.toOptional();
    payload.album = record.album;
    payload.genre = record.genre;
    payload.composer = record.composer;
    payload.lyricist = record.lyricist.toOptional();
    payload.year = tagNumber(record.year);
    payload.trackNumber = tagNumber(record.trackNumber);
    payload.trackCount = tagNumber(record.trackCount);
    payload.discNumber = tagNumber(record.discNumber);
    payload.discCount = tagNumber(record.discCount);
    payload.bpm = tagNumber(record.bpm);
    payload.comment = record.comment.toOptional();
    payload.lyrics = record.lyrics.toOptional();
    payload.artworkData = std::move(artworkData);
    return payload;
}

std::optional<QString> numberOfTotal(std::optional<int> number, std::optional<int> total)
{
    if (!number)
        return std::nullopt;
    return total ? QStringLiteral("%1/%2").arg(*number).arg(*total) : QString::number(*number);
}

std::array<VeskID3TextValue, 11> id3TextValues(const VeskTagPayload& payload)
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
        {"TRCK", numberOfTotal(payload.trackNumber, payload.trackCount)},
        {"TPOS", numberOfTotal(payload.discNumber, payload.discCount)},
        {"TBPM", decimalTagText(payload.bpm)},
    }};
}

} // namespace vesk
