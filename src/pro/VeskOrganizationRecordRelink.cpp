/*
 * Moves library records to new file paths, comparing paths and ids in canonical form.
 * relinkLibrary first indexes the record ids by path, then for each change hands the library a
 * source with the id from relocatedID, the new address and the record's other values carried over.
 */
#include "VeskOrganizationRecordRelink.h"

#include "core/VeskText.h"
#include "library/LibraryNormalization.h"
#include "library/LibraryTrackRecord.h"
#include "library/MusicLibraryStore.h"

#include <QHash>
#include <QUrl>

namespace vesk::VeskOrganizationRecordRelink {

QString relocatedID(const QString& id, const QString& fromPath, const QString& toPath)
{
    const QString canonicalId = VeskText::canonicalForm(id);
    const QString canonicalFrom = VeskText::canonicalForm(fromPath);
    if (canonicalId == canonicalFrom)
        return toPath;
    // The "#" keeps a longer file name with the same beginning from matching. Moving "/m/a.flac"
    // to "/m/b.flac" turns "/m/a.flac#2" into "/m/b.flac#2".
    if (canonicalId.startsWith(canonicalFrom + QLatin1Char('#')))
        return toPath + canonicalId.mid(canonicalFrom.size());
    return id;
}

qint64 relinkLibrary(MusicLibraryStore& library, const QList<VeskOrganizationPathChange>& changes)
{
    // Built before the first relink, so a record moved by one change is not picked up again by a
    // later one.
    QHash<QString, QList<QString>> idsByPath;
    for (const LibraryTrackRecord& record : library.tracks())
        idsByPath[VeskText::canonicalForm(record.path)].append(record.id);

    qint64 skipped = 0;
    for (const VeskOrganizationPathChange& change : changes) {
        // Taking the entry out means a second change with the same `from` finds nothing.
        const QList<QString> ids = idsByPath.take(VeskText::canonicalForm(change.from));
        for (const QString& id : ids) {
            // Fetched anew, as earlier relinks may have altered the library; an id no longer found
            // is passed over uncounted.
            const std::optional<LibraryTrackRecord> record = library.record(id);
            if (!record)
                continue;
            LibraryTrackSource moved;
            moved.id = relocatedID(record->id, change.from, change.to);
            moved.url = QUrl::fromLocalFile(change.to);
            moved.title = record->title;
            moved.subtitle = record->virtualSubtitle.value_or(QString());
            moved.artworkSearchTerm = record->virtualArtworkSearchTerm.value_or(QString());
            moved.segmentStart = record->virtualSegmentStart;
            moved.segmentEnd = record->virtualSegmentEnd;
            const std::optional<LibraryTrackRecord> there = library.record(moved.id);
            // Finding the same record under its new id is no conflict, as when only the spelling
            // of the path changes.
            if (there && LibraryNormalization::canonicalID(there->id) != LibraryNormalization::canonicalID(id)) {
                ++skipped;
                continue;
            }
            library.relinkRecord(id, moved);
        }
    }
    return skipped;
}

} // namespace vesk::VeskOrganizationRecordRelink
