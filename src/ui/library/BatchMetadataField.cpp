/*
 * Ties each batch field to its raw name, its label and the record member that holds it. Reading,
 * setting and copying go through access(), which covers both plain and optional members, while
 * label and lookup build on the raw name. A new case has to be added to both switches and to the
 * list of fields, or it will be treated as title, have no name or be missing from the picker.
 */
#include "BatchMetadataField.h"

namespace vesk {

namespace {

// One of the two pointers is set and the other is null. Callers test text and otherwise
// dereference optionalText without a check, so a result with both null would crash. The pointers
// lead into the record and must not outlive it.
struct FieldAccess {
    QString* text = nullptr;
    LibraryOptionalText* optionalText = nullptr;
};

// Takes a mutable record so that one switch serves readers and writers alike.
FieldAccess access(BatchMetadataField field, LibraryTrackRecord& record)
{
    switch (field) {
    case BatchMetadataField::title: return {&record.title, nullptr};
    case BatchMetadataField::artist: return {&record.artist, nullptr};
    case BatchMetadataField::albumArtist: return {nullptr, &record.albumArtist};
    case BatchMetadataField::album: return {&record.album, nullptr};
    case BatchMetadataField::genre: return {&record.genre, nullptr};
    case BatchMetadataField::composer: return {&record.composer, nullptr};
    case BatchMetadataField::lyricist: return {nullptr, &record.lyricist};
    case BatchMetadataField::work: return {&record.work, nullptr};
    case BatchMetadataField::movement: return {&record.movement, nullptr};
    case BatchMetadataField::comment: return {nullptr, &record.comment};
    case BatchMetadataField::originalReleaseDate: return {nullptr, &record.originalReleaseDate};
    case BatchMetadataField::barcode: return {nullptr, &record.barcode};
    case BatchMetadataField::sortTitle: return {nullptr, &record.sortTitle};
    case BatchMetadataField::sortArtist: return {nullptr, &record.sortArtist};
    case BatchMetadataField::sortAlbum: return {nullptr, &record.sortAlbum};
    }
    // Reached by a value outside the enum, such as a bad integer cast; falling back to title keeps
    // one pointer set.
    return {&record.title, nullptr};
}

} // namespace

QString batchMetadataFieldRawValue(BatchMetadataField field)
{
    switch (field) {
    case BatchMetadataField::title: return QStringLiteral("title");
    case BatchMetadataField::artist: return QStringLiteral("artist");
    case BatchMetadataField::albumArtist: return QStringLiteral("albumArtist");
    case BatchMetadataField::album: return QStringLiteral("album");
    case BatchMetadataField::genre: return QStringLiteral("genre");
    case BatchMetadataField::composer: return QStringLiteral("composer");
    case BatchMetadataField::lyricist: return QStringLiteral("lyricist");
    case BatchMetadataField::work: return QStringLiteral("work");
    case BatchMetadataField::movement: return QStringLiteral("movement");
    case BatchMetadataField::comment: return QStringLiteral("comment");
    case BatchMetadataField::originalReleaseDate: return QStringLiteral("originalReleaseDate");
    case BatchMetadataField::barcode: return QStringLiteral("barcode");
    case BatchMetadataField::sortTitle: return QStringLiteral("sortTitle");
    case BatchMetadataField::sortArtist: return QStringLiteral("sortArtist");
    case BatchMetadataField::sortAlbum: return QStringLiteral("sortAlbum");
    }
    // A value outside the enum gives a null string, and so an empty label.
    return {};
}

const QList<BatchMetadataField>& allBatchMetadataFields()
{
    // Built on first use and kept for the life of the program, so the returned reference stays
    // valid.
    static const QList<BatchMetadataField> fields = {BatchMetadataField::title, BatchMetadataField::artist,
        BatchMetadataField::albumArtist, BatchMetadataField::album, BatchMetadataField::genre,
        BatchMetadataField::composer, BatchMetadataField::lyricist, BatchMetadataField::work,
        BatchMetadataField::movement, BatchMetadataField::comment, BatchMetadataField::originalReleaseDate,
        BatchMetadataField::barcode, BatchMetadataField::sortTitle, BatchMetadataField::sortArtist,
        BatchMetadataField::sortAlbum};
    return fields;
}

std::optional<BatchMetadataField> batchMetadataFieldFromRawValue(const QString& rawValue)
{
    // The match is exact and case-sensitive: "sortTitle" is found, "sorttitle" is not.
    for (BatchMetadataField field : allBatchMetadataFields()) {
        if (batchMetadataFieldRawValue(field) == rawValue)
            return field;
    }
    return std::nullopt;
}

// Lower-cases first, then raises word starts: "sortTitle" becomes "sorttitle" and then
// "Sorttitle". The raw names contain no spaces, so just the first letter is raised.
QString batchMetadataFieldLabel(BatchMetadataField field)
{
    QString label = batchMetadataFieldRawValue(field).toLower();
    bool wordStart = true;
    for (QChar& c : label) {
        if (c.isSpace()) {
            wordStart = true;
        } else {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        }
    }
    return label;
}

QString batchMetadataFieldValue(BatchMetadataField field, const LibraryTrackRecord& record)
{
    // The const is cast away to reuse access(); the record is only read through the result.
    const FieldAccess a = access(field, const_cast<LibraryTrackRecord&>(record));
    if (a.text)
        return *a.text;
    // The outer star follows the pointer and the inner one opens the optional.
    return a.optionalText->has_value() ? **a.optionalText : QString();
}

void setBatchMetadataFieldValue(BatchMetadataField field, const QString& value, LibraryTrackRecord& record)
{
    const FieldAccess a = access(field, record);
    if (a.text)
        *a.text = value;
    else
        *a.optionalText = LibraryOptionalText(value);
}

void copyBatchMetadataField(BatchMetadataField field, const LibraryTrackRecord& from, LibraryTrackRecord& to)
{
    // Both sides are looked up with the same field, so they have the same kind of member and
    // testing the source is enough. The cast source is only read.
    const FieldAccess source = access(field, const_cast<LibraryTrackRecord&>(from));
    const FieldAccess target = access(field, to);
    if (source.text)
        *target.text = *source.text;
    else
        *target.optionalText = *source.optionalText;
}

} // namespace vesk
