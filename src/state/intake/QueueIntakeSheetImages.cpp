// A CUE sheet that comes to a watched folder after its image: the image was
// added whole, and the sheet's tracks take its place in the queue (or in the
// queue a session holds aside), unless the user has made the whole-file
// entry theirs.

#include "state/intake/QueueIntake.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/queue/TrackIndexesByID.h"

#include "core/VeskPaths.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"

#include <QHash>

#include <algorithm>

namespace vesk {

QStringList QueueIntake::wholeFilesFromWatchedFolders(bool queuedOnly) const
{
    QStringList files;
    if (!queuedOnly) {
        files = QStringList(m_wholeFilesFromWatchedFolders.cbegin(), m_wholeFilesFromWatchedFolders.cend());
        files.sort();
        return files;
    }
    QSet<QString> listed;
    const auto addQueued = [&](const QList<Track>& tracks) {
        for (const Track& track : tracks) {
            if (!track.segmentStart && m_wholeFilesFromWatchedFolders.contains(track.id) && !listed.contains(track.id)) {
                listed.insert(track.id);
                files.append(track.id);
            }
        }
    };
    addQueued(m_queue.tracks());
    if (const PreviewQueueSnapshot* held = m_host.queueHeldAside())
        addQueued(held->tracks);
    return files;
}

void QueueIntake::rememberWholeFilesFromWatchedFolders(const QStringList& paths)
{
    for (const QString& path : paths)
        m_wholeFilesFromWatchedFolders.insert(path);
}

bool QueueIntake::holdsNothingOfTheUser(const QString& wholeFileID) const
{
    if (m_host.favoriteTrackIDs().contains(wholeFileID) || m_host.isPendingUpNext(wholeFileID))
        return false;
    if (m_library.manualPlaylistMemberKeys().contains(LibraryNormalization::canonicalID(wholeFileID)))
        return false;
    const std::optional<LibraryTrackRecord> record = m_library.record(wholeFileID);
    return !record || record->holdsOnlyWhatNotingGave();
}

QList<Track> QueueIntake::placeSheetTracksOverImages(QList<Track>& tracks, QStringList& ids, PreviewQueueSnapshot* held)
{
    if (m_openOrigin != OpenOrigin::watchedFolder) {
        if (!m_wholeFilesFromWatchedFolders.isEmpty()) {
            for (const Track& track : std::as_const(tracks))
                m_wholeFilesFromWatchedFolders.remove(track.id);
        }
        return {};
    }

    // The batch's segments by the whole file whose place they may take.
    QHash<QString, QList<qsizetype>> segmentsByFile;
    QStringList files;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        if (!track.segmentStart) {
            m_wholeFilesFromWatchedFolders.insert(track.id);
            continue;
        }
        const QString file = VeskPaths::standardizedPath(track.url);
        if (!m_wholeFilesFromWatchedFolders.contains(file))
            continue;
        if (!segmentsByFile.contains(file))
            files.append(file);
        segmentsByFile[file].append(i);
    }
    if (files.isEmpty())
        return {};

    // The queue shown, or the one a session holds aside, which is the
    // user's queue all the same.
    if (held && held->trackPaths.size() != held->tracks.size()) {
        held->trackPaths.clear();
        for (const Track& track : std::as_const(held->tracks))
            held->trackPaths.append(track.id);
    }
    if (!held && m_queue.pathSnapshot().size() != m_queue.count())
        m_queue.rebuildPathSnapshot();
    const QList<Track>& queuedTracks = held ? held->tracks : m_queue.tracks();
    const QStringList& queuedIDs = held ? held->trackPaths : m_queue.pathSnapshot();
    const std::optional<qsizetype> currentIndex = held ? held->currentIndex : m_queue.currentIndex();

    // The entry that plays or is paused stays whole: taking it away would
    // stop or move what the user is listening to (or comes back to).
    QHash<qsizetype, QString> givingWay;
    const QHash<QString, qsizetype> queued =
        trackIndexesByID(queuedTracks, std::span<const QString>(files.constData(), files.size()));
    for (auto it = queued.cbegin(); it != queued.cend(); ++it) {
        if (currentIndex != it.value() && holdsNothingOfTheUser(it.key()))
            givingWay.insert(it.value(), it.key());
    }
    if (givingWay.isEmpty())
        return {};

    QList<Track> rebuilt;
    QStringList rebuiltIDs;
    rebuilt.reserve(queuedTracks.size() + tracks.size());
    rebuiltIDs.reserve(queuedTracks.size() + tracks.size());
    std::optional<qsizetype> current;
    QList<Track> placed;
    QList<qsizetype> taken;
    QSet<QString> gone;
    for (qsizetype index = 0; index < queuedTracks.size(); ++index) {
        const auto file = givingWay.constFind(index);
        if (file == givingWay.cend()) {
            if (currentIndex == index)
                current = rebuilt.size();
            rebuilt.append(queuedTracks[index]);
            rebuiltIDs.append(queuedIDs[index]);
            continue;
        }
        for (const qsizetype position : std::as_const(segmentsByFile[*file])) {
            rebuilt.append(tracks[position]);
            rebuiltIDs.append(ids[position]);
            placed.append(tracks[position]);
            taken.append(position);
        }
        gone.insert(*file);
        m_wholeFilesFromWatchedFolders.remove(*file);
    }
    std::sort(taken.begin(), taken.end());
    for (auto it = taken.crbegin(); it != taken.crend(); ++it) {
        tracks.removeAt(*it);
        ids.removeAt(*it);
    }

    if (held) {
        // A new shuffle cycle comes with the queue when it is back.
        held->tracks = std::move(rebuilt);
        held->trackPaths = std::move(rebuiltIDs);
        held->currentIndex = current;
    } else {
        m_host.setTracksValue(std::move(rebuilt));
        m_queue.setPathSnapshot(std::move(rebuiltIDs));
        m_host.setCurrentIndexValue(current);
        m_host.resetShuffleQueue();
    }
    m_library.removeRecords(gone);
    return placed;
}

} // namespace vesk
