/*
 * Finds the library records that sit on moved files and builds the source each has at its new
 * path. recordMoves asks the store for positions by path, while recordMovesIn walks a whole record
 * list; both pair the old id with the result of movedSource. The pairs are only returned: neither
 * the store nor a record is changed here.
 */
#include "LibraryMovedFiles.h"

#include "LibraryNormalization.h"
#include "LibraryTrackRecord.h"
#include "MusicLibraryStore.h"
#include "core/VeskText.h"

#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace vesk::LibraryMovedFiles {

QString relocatedID(const QString& id, const QString& fromPath, const QString& toPath)
{
    const QString canonicalId = VeskText::canonicalForm(id);
    const QString canonicalFrom = VeskText::canonicalForm(fromPath);
    if (canonicalId == canonicalFrom)
        return toPath;
    // The '#' keeps "/a/x.flac2" from passing as a segment of "/a/x.flac". The suffix is cut from
    // the canonical id because the length used is that of the canonical path: "/a/x.flac#cue=3:10"
    // moved to "/b/y.flac" becomes "/b/y.flac#cue=3:10".
    if (canonicalId.startsWith(canonicalFrom + QLatin1Char('#')))
        return toPath + canonicalId.mid(canonicalFrom.size());
    return id;
}

namespace {

LibraryTrackSource movedSource(const LibraryTrackRecord& record, const QString& newPath)
{
    LibraryTrackSource moved;
    moved.id = relocatedID(record.id, record.path, newPath);
    moved.url = QUrl::fromLocalFile(newPath);
    moved.title = record.title;
    moved.subtitle = record.virtualSubtitle.value_or(QString());
    moved.artworkSearchTerm = record.virtualArtworkSearchTerm.value_or(QString());
    moved.segmentStart = record.virtualSegmentStart;
    moved.segmentEnd = record.virtualSegmentEnd;
    return moved;
}

} // namespace

QList<QPair<QString, LibraryTrackSource>> recordMovesIn(
    const LibraryRecordList& records, const QHash<QString, QString>& newPathByOldKey)
{
    QList<QPair<QString, LibraryTrackSource>> moves;
    if (newPathByOldKey.isEmpty())
        return moves;
    for (const LibraryTrackRecord& record : records) {
        // The lookup is an exact match, so the keys of the hash must be in canonicalID form
        // already.
        const auto found = newPathByOldKey.constFind(LibraryNormalization::canonicalID(record.path));
        if (found != newPathByOldKey.cend())
            moves.append({record.id, movedSource(record, *found)});
    }
    return moves;
}

QList<QPair<QString, LibraryTrackSource>> recordMoves(
    const MusicLibraryStore& library, const QHash<QString, QString>& newPathByOldKey)
{
    QList<QPair<QString, LibraryTrackSource>> moves;
    if (newPathByOldKey.isEmpty())
        return moves;
    // Only the records of the moved files are looked at, found through the
    // library's path index, and taken in the library's order.
    std::vector<std::pair<qsizetype, const QString*>> found;
    for (auto it = newPathByOldKey.cbegin(); it != newPathByOldKey.cend(); ++it)
        for (const qsizetype position : library.positionsAtPath(it.key()))
            found.emplace_back(position, &it.value());
    // A QHash iterates in no particular order; sorting by position brings back the library's
    // order. The pointers stay valid because the hash is not changed meanwhile.
    std::sort(found.begin(), found.end());
    const LibraryRecordList& records = library.tracks();
    moves.reserve(qsizetype(found.size()));
    for (const auto& [position, newPath] : found) {
        const LibraryTrackRecord& record = records[position];
        moves.append({record.id, movedSource(record, *newPath)});
    }
    return moves;
}

} // namespace vesk::LibraryMovedFiles
