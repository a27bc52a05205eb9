// A CUE sheet that comes to a watched folder after its image: the image was
// added whole, and the sheet's tracks take its place in the queue, unless
// the user has made the whole-file entry theirs.

#include "state/intake/QueueIntake.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "core/VeskPaths.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"

#include <QHash>

#include <algorithm>

namespace vesk {

bool QueueIntake::holdsNothingOfTheUser(const QString& wholeFileID) const
{
    if (m_host.favoriteTrackIDs().contains(wholeFileID) || m_host.isPendingUpNext(wholeFileID))
        return false;
    if (m_library.manualPlaylistMemberKeys().contains(LibraryNormalization::canonicalID(wholeFileID)))
        return false;
    const std::optional<LibraryTrackRecord> record = m_library.record(wholeFileID);
    return !record || record->holdsOnlyWhatNotingGave();
}

QList<Track> QueueIntake::placeSheetTracksOverImages(QList<Track>& tracks, QStringList& ids)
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

    // The entry that plays or is paused stays whole: taking it away would
    // stop or move what the user is listening to.
    QHash<qsizetype, QString> givingWay;
    const QHash<QString, qsizetype> queued =
        m_queue.trackIndexesByID(std::span<const QString>(files.constData(), files.size()));
    for (auto it = queued.cbegin(); it != queued.cend(); ++it) {
        if (m_queue.currentIndex() != it.value() && holdsNothingOfTheUser(it.key()))
            givingWay.insert(it.value(), it.key());
    }
    if (givingWay.isEmpty())
        return {};

    if (m_queue.pathSnapshot().size() != m_queue.count())
        m_queue.rebuildPathSnapshot();
    const QList<Track>& queuedTracks = m_queue.tracks();
    const QStringList& queuedIDs = m_queue.pathSnapshot();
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
            if (m_queue.currentIndex() == index)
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

    m_host.setTracksValue(std::move(rebuilt));
    m_queue.setPathSnapshot(std::move(rebuiltIDs));
    m_host.setCurrentIndexValue(current);
    m_host.resetShuffleQueue();
    m_library.removeRecords(gone);
    return placed;
}

} // namespace vesk
