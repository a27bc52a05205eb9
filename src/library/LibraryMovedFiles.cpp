#include "LibraryMovedFiles.h"

#include "LibraryNormalization.h"
#include "LibraryTrackRecord.h"
#include "MusicLibraryStore.h"
#include "core/VeskText.h"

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

QList<QPair<QString, LibraryTrackSource>> recordMoves(
    const MusicLibraryStore& library, const QHash<QString, QString>& newPathByOldKey)
{
    QList<QPair<QString, LibraryTrackSource>> moves;
    if (newPathByOldKey.isEmpty())
        return moves;
    for (const LibraryTrackRecord& record : library.tracks()) {
        const auto found = newPathByOldKey.constFind(LibraryNormalization::canonicalID(record.path));
        if (found == newPathByOldKey.cend())
            continue;
        LibraryTrackSource moved;
        moved.id = relocatedID(record.id, record.path, *found);
        moved.url = QUrl::fromLocalFile(*found);
        moved.title = record.title;
        moved.subtitle = record.virtualSubtitle.value_or(QString());
        moved.artworkSearchTerm = record.virtualArtworkSearchTerm.value_or(QString());
        moved.segmentStart = record.virtualSegmentStart;
        moved.segmentEnd = record.virtualSegmentEnd;
        moves.append({record.id, std::move(moved)});
    }
    return moves;
}

} // namespace vesk::LibraryMovedFiles
