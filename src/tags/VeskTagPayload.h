#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace vesk {

// The tag values one write puts into a file. `artworkData` absent leaves the
// file's pictures alone; present (even empty) replaces them all.
struct VeskTagPayload {
    QString title;
    QString artist;
    std::optional<QString> albumArtist;
    QString album;
    QString genre;
    QString composer;
    std::optional<QString> lyricist;
    std::optional<int> year;
    std::optional<int> trackNumber;
    std::optional<int> trackCount;
    std::optional<int> discNumber;
    std::optional<int> discCount;
    std::optional<int> bpm;
    std::optional<QString> comment;
    std::optional<QString> lyrics;
    std::optional<QByteArray> artworkData;
    // False when only the pictures are to be replaced: the file's text tags
    // then stay exactly as they are, whatever the text fields hold.
    bool textTags = true;
};

struct LibraryTrackRecord;
// The fifteen tag fields of `record`, copied unchanged, and `artworkData`.
VeskTagPayload tagPayload(const LibraryTrackRecord& record, std::optional<QByteArray> artworkData);

// A payload number as tag text: decimal, or nothing when absent.
inline std::optional<QString> decimalTagText(std::optional<int> value)
{
    return value ? std::optional<QString>(QString::number(*value)) : std::nullopt;
}

// "number/total", the number alone, or nothing when there is no number.
std::optional<QString> numberOfTotal(std::optional<int> number, std::optional<int> total);

// The ID3 text frames a tag write manages, with the payload's values, in the
// order they are written.
using VeskID3TextValue = std::pair<const char*, std::optional<QString>>;
std::array<VeskID3TextValue, 11> id3TextValues(const VeskTagPayload& payload);

} // namespace vesk
