#pragma once

#include "platform/media/VeskMediaAssetInfo.h"

#include <QList>
#include <QString>

#include <optional>
#include <stop_token>
#include <utility>

namespace vesk {

// The tags stored inside one audio file, as the track editor copies them
// into a record. Every field is absent until an item fills it; a filled
// field is never replaced during the same read; texts are trimmed and never
// empty.
struct EmbeddedMetadataSnapshot {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> albumArtist;
    std::optional<QString> album;
    std::optional<QString> genre;
    std::optional<QString> composer;
    std::optional<QString> lyricist;
    std::optional<qint64> year;
    std::optional<QString> originalReleaseDate;
    std::optional<qint64> trackNumber;
    std::optional<qint64> trackCount;
    std::optional<qint64> discNumber;
    std::optional<qint64> discCount;
    std::optional<qint64> bpm;
    std::optional<QString> work;
    std::optional<QString> movement;
    std::optional<QString> comment;
    std::optional<QString> lyrics;
    std::optional<QString> barcode;
    std::optional<QString> sortTitle;
    std::optional<QString> sortArtist;
    std::optional<QString> sortAlbum;
    std::optional<bool> isCompilation;

    // Files one item by its lowercased name (common key, identifier, key
    // joined by spaces) and its text, by the first rule whose field is still
    // absent and whose name condition holds.
    void fileItem(const QString& itemName, const QString& value);

    friend bool operator==(const EmbeddedMetadataSnapshot&, const EmbeddedMetadataSnapshot&) = default;
};

struct LibraryTrackRecord;
// Copies every field the snapshot holds into `record`, as the track editor's
// "Read Embedded Tags" does; the record's other fields stay.
void applyEmbeddedMetadataSnapshot(const EmbeddedMetadataSnapshot& snapshot, LibraryTrackRecord& record);

// "3/12" gives 3 and 12, "3" gives 3 and no count; none when the part before
// the first "/" is no whole number or is negative.
std::optional<std::pair<qint64, std::optional<qint64>>> parseLeadingTagNumber(const QString& text);

// The lowercased, space-joined name of an item.
QString embeddedMetadataItemName(const VeskMetadataItem& item);

// Files the common items, then every item; stops (with what it has) when
// the stop token is set.
EmbeddedMetadataSnapshot embeddedMetadataSnapshot(const QList<VeskMetadataItem>& common,
    const QList<VeskMetadataItem>& all, std::stop_token stop = {});

// Reads the file's tags. Blocks: call it from a pool thread. A missing,
// unreadable or untagged file gives a snapshot with every field absent.
EmbeddedMetadataSnapshot readEmbeddedMetadataSnapshot(const QString& path, std::stop_token stop = {});

} // namespace vesk
