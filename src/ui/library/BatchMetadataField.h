#pragma once

#include "library/LibraryTrackRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The text field of a library record that a batch replacement works on.
enum class BatchMetadataField {
    title,
    artist,
    albumArtist,
    album,
    genre,
    composer,
    lyricist,
    work,
    movement,
    comment,
    originalReleaseDate,
    barcode,
    sortTitle,
    sortArtist,
    sortAlbum,
};

QString batchMetadataFieldRawValue(BatchMetadataField field);
std::optional<BatchMetadataField> batchMetadataFieldFromRawValue(const QString& rawValue);
// Every case, in declaration order.
const QList<BatchMetadataField>& allBatchMetadataFields();
// The raw value with the first letter of each word upper-case and the rest
// lower-case ("albumArtist" shows as "Albumartist").
QString batchMetadataFieldLabel(BatchMetadataField field);

// The field's text; an absent optional field reads as "".
QString batchMetadataFieldValue(BatchMetadataField field, const LibraryTrackRecord& record);
// Sets the field; an optional field becomes present, also with "".
void setBatchMetadataFieldValue(BatchMetadataField field, const QString& value, LibraryTrackRecord& record);
// Copies the field from `from` into `to` as it stands (absent stays absent).
void copyBatchMetadataField(BatchMetadataField field, const LibraryTrackRecord& from, LibraryTrackRecord& to);

} // namespace vesk
