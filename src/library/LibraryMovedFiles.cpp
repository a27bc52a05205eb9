#include "LibraryMovedFiles.h"

#include "LibraryNormalization.h"
#include "LibraryTrackRecord.h"
#include "MusicLibraryStore.h"
#include "core/VeskText.h"

#include <QHash>
#include <QUrl>

namespace vesk::LibraryMovedFiles {

QString relocatedID(const QString& id, const QString& fromPath, const QString& toPath)
{
    const QString canonicalId = VeskText::canonicalForm(id);
    const QString canonicalFrom = VeskText::canonicalForm(fromPath);
    if (canonicalId == canonicalFrom)
        return toPath;
    if (canonicalId.startsWith(canonicalFrom + QLatin1Char('#')))
        return toPath + canonicalId.mid(canonicalFrom.size());
    return id;
}

qint64 relinkRecords(MusicLibraryStore& library, const QList<QPair<QString, QString>>& moves)
{
    QHash<QString, QList<QString>> idsByPath;
    for (const LibraryTrackRecord& record : library.tracks())
        idsByPath[VeskText::canonicalForm(record.path)].append(record.id);

    qint64 skipped = 0;
    for (const auto& [from, to] : moves) {
        const QList<QString> ids = idsByPath.take(VeskText::canonicalForm(from));
        for (const QString& id : ids) {
            const std::optional<LibraryTrackRecord> record = library.record(id);
            if (!record)
                continue;
            LibraryTrackSource moved;
            moved.id = relocatedID(record->id, from, to);
            moved.url = QUrl::fromLocalFile(to);
            moved.title = record->title;
            moved.subtitle = record->virtualSubtitle.value_or(QString());
            moved.artworkSearchTerm = record->virtualArtworkSearchTerm.value_or(QString());
            moved.segmentStart = record->virtualSegmentStart;
            moved.segmentEnd = record->virtualSegmentEnd;
            const std::optional<LibraryTrackRecord> there = library.record(moved.id);
            if (there && LibraryNormalization::canonicalID(there->id) != LibraryNormalization::canonicalID(id)) {
                ++skipped;
                continue;
            }
            library.relinkRecord(id, moved);
        }
    }
    return skipped;
}

} // namespace vesk::LibraryMovedFiles
