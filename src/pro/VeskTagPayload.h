#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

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

} // namespace vesk
