// Files the library organizer moved: the queue and the library follow them,
// so that nothing the user kept points at a path that is gone.

#include "state/AppState.h"

#include "state/QueueTrackLibrarySource.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"
#include "library/MusicLibraryStore.h"

#include <QDir>
#include <QHash>

namespace vesk {

namespace {

// The id of a record or track of `oldPath` once its file is at `newPath`:
// the path itself, or the path followed by a CUE segment's "#cue=…".
std::optional<QString> movedID(const QString& id, const QString& oldPath, const QString& newPath)
{
    // Both sides are brought to canonical form, so the length of the old path also fits when the
    // id is cut below.
    const QString canonicalID = VeskText::canonicalForm(id);
    const QString canonicalOld = VeskText::canonicalForm(oldPath);
    if (canonicalID == canonicalOld)
        return newPath;
    // With a move from "/m/a.flac" to "/n/b.flac", "/m/a.flac#cue=2" becomes "/n/b.flac#cue=2".
    // The '#' keeps "/m/a.flac2" from matching.
    if (canonicalID.startsWith(canonicalOld + QLatin1Char('#')))
        return newPath + canonicalID.mid(canonicalOld.size());
    return std::nullopt;
}

} // namespace

// Builds one lookup from old path to new and runs the queue's tracks and then the library's
// records through it, noting each changed id in idChanges. Favourites and the up-next list are
// updated from that map at the end. The result counts library records that could not follow their
// file; queue tracks are not part of it.
qint64 AppState::followMovedFiles(const QList<std::pair<QString, QString>>& moves)
{
    QHash<QString, QString> destinations;
    // Keys are cleaned and canonical, as the lookups expect; if a path is listed twice, its last
    // destination counts.
    for (const auto& [from, to] : moves)
        destinations.insert(VeskText::canonicalForm(QDir::cleanPath(from)), to);
    if (destinations.isEmpty())
        return 0;

    qint64 skipped = 0;
    QHash<QString, QString> idChanges;
    QStringList snapshot = m_queue.pathSnapshot();
    for (qsizetype index = 0; index < m_queue.count(); ++index) {
        // A copy, because replaceTrack overwrites the entry and the old id is still needed for
        // idChanges.
        const Track old = m_queue.tracks()[index];
        if (!old.url.isLocalFile())
            continue;
        const QString path = VeskText::canonicalForm(VeskPaths::path(old.url));
        const auto found = destinations.constFind(path);
        if (found == destinations.cend())
            continue;
        const Track relinked = old.relocated(QUrl::fromLocalFile(*found));
        m_queue.replaceTrack(index, relinked);
        // The snapshot may be shorter than the queue.
        if (index < snapshot.size())
            snapshot[index] = relinked.id;
        idChanges.insert(old.id, relinked.id);
    }

    // The loop runs over its own list, because relinkRecord changes the library on the way.
    const QList<LibraryTrackRecord> records = m_library->tracks();
    for (const LibraryTrackRecord& record : records) {
        const auto found = destinations.constFind(VeskText::canonicalForm(QDir::cleanPath(record.path)));
        if (found == destinations.cend())
            continue;
        const std::optional<QString> newID = movedID(record.id, record.path, *found);
        // A record that already has the new id is not overwritten: the old one stays as it is and
        // is counted.
        if (!newID || m_library->record(*newID)) {
            ++skipped;
            continue;
        }
        LibraryTrackSource source;
        source.id = *newID;
        source.url = QUrl::fromLocalFile(*found);
        source.title = record.title;
        // A record without a subtitle of its own gets the new parent folder, so the text follows
        // the file.
        source.subtitle = record.virtualSubtitle.value_or(VeskPaths::parentFolderPath(*found));
        source.artworkSearchTerm = record.virtualArtworkSearchTerm.value_or(QString());
        source.segmentStart = record.virtualSegmentStart;
        source.segmentEnd = record.virtualSegmentEnd;
        m_library->relinkRecord(record.id, source);
        idChanges.insert(record.id, *newID);
    }

    // When no id was noted, nothing is signalled or saved.
    if (!idChanges.isEmpty()) {
        m_queue.setPathSnapshot(snapshot);
        QSet<QString> favorites = m_favoriteTrackIDs;
        for (auto it = idChanges.cbegin(); it != idChanges.cend(); ++it)
            if (favorites.remove(it.key()))
                favorites.insert(it.value());
        // A move that touches no favourite leaves the sets equal and schedules no save.
        if (favorites != m_favoriteTrackIDs) {
            setFavoritesValue(favorites);
            scheduleFavoritePersistence();
        }
        if (m_upNext.mapIDs(idChanges))
            upNextDidChange();
        Q_EMIT tracksChanged();
        tracksDidChange(true, true);
        schedulePlaybackStateSave(false);
    }
    return skipped;
}

} // namespace vesk
