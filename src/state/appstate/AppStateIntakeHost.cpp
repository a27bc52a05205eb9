#include "state/appstate/AppStateIntakeHost.h"

#include "state/preparedaudio/PreparedAudioPlayback.h"
#include "state/queue/TrackRelinking.h"

#include "core/VeskPaths.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"
#include "playback/PlayerEngine.h"

#include <algorithm>
#include <limits>

namespace vesk {

bool AppState::IntakeHost::didPrepareForTermination() const
{
    return m_state.didPrepareForTermination();
}

void AppState::IntakeHost::setErrorMessage(const std::optional<QString>& message)
{
    m_state.setErrorMessage(message);
}

qint64 AppState::IntakeHost::playlistRevision() const
{
    return m_state.playlistRevision();
}

const QSet<QString>& AppState::IntakeHost::favoriteTrackIDs() const
{
    return m_state.favoriteTrackIDs();
}

bool AppState::IntakeHost::isPendingUpNext(const QString& trackID) const
{
    return m_state.isPendingUpNext(trackID);
}

bool AppState::IntakeHost::isRestorePending() const
{
    return m_state.isRestorePending();
}

void AppState::IntakeHost::startDeferredMergeIfDue()
{
    m_state.m_playbackStateRestore.startDeferredMergeIfDue();
}

void AppState::IntakeHost::endTemporarySessions()
{
    m_state.m_sessions->endTemporarySessions();
}

QList<PreviewQueueSnapshot*> AppState::IntakeHost::setAsideQueues()
{
    return m_state.m_sessions->setAsideQueues();
}

PreviewQueueSnapshot* AppState::IntakeHost::queueHeldAside()
{
    return m_state.m_sessions->queueHeldAside();
}

void AppState::IntakeHost::setTracksValue(QList<Track> tracks)
{
    m_state.setTracksValue(std::move(tracks));
}

void AppState::IntakeHost::setCurrentIndexValue(std::optional<qsizetype> index)
{
    m_state.setCurrentIndexValue(index);
}

void AppState::IntakeHost::setProgressValue(double seconds)
{
    m_state.m_transport->setProgressValue(seconds);
}

void AppState::IntakeHost::setDurationValue(double seconds)
{
    m_state.m_transport->setDurationValue(seconds);
}

void AppState::IntakeHost::announceTracksChanged()
{
    Q_EMIT m_state.tracksChanged();
}

void AppState::IntakeHost::tracksDidChange(bool contentChanged, bool availabilityChanged)
{
    m_state.m_transport->tracksDidChange(contentChanged, availabilityChanged);
}

void AppState::IntakeHost::resetCurrentArtwork()
{
    m_state.resetCurrentArtwork();
}

void AppState::IntakeHost::resetShuffleQueue()
{
    m_state.resetShuffleQueue();
}

void AppState::IntakeHost::refreshUpcomingTrackPreparation()
{
    m_state.refreshUpcomingTrackPreparation();
}

void AppState::IntakeHost::schedulePlaybackStateSave(bool immediate)
{
    m_state.schedulePlaybackStateSave(immediate);
}

void AppState::IntakeHost::playTrack(qsizetype index)
{
    m_state.playTrack(index);
}

void AppState::IntakeHost::stopPlayer()
{
    m_state.m_player.stop();
}

void AppState::IntakeHost::openURLs(const QList<QUrl>& urls, QueueIntake::OpenOrigin origin)
{
    m_state.m_queueIntake->openURLs(urls, false, false, origin);
}

QStringList AppState::IntakeHost::watchedFolderPaths() const
{
    return m_state.watchedFolderPaths();
}

void AppState::IntakeHost::setWatchedFolderPaths(const QStringList& paths)
{
    m_state.setWatchedFolderPaths(paths);
}

void AppState::IntakeHost::reloadAvailableCurrentTrack(const Track& track)
{
    const std::optional<LibraryTrackRecord> record = m_state.m_library.record(track.id);
    m_state.m_preparedAudio->loadCurrentTrack(track, false,
        track.segmentStart.value_or(0) + m_state.m_transport->progress(), QueueTransport::trackVolume(record));
    m_state.refreshCurrentArtwork(track);
}

QSet<QString> AppState::IntakeHost::followMovedPaths(const QList<QPair<QString, QString>>& moves)
{
    QHash<QString, qsizetype> moveByOldKey;
    qsizetype shortestOldKey = std::numeric_limits<qsizetype>::max();
    for (qsizetype index = 0; index < moves.size(); ++index) {
        const QString key = LibraryNormalization::canonicalID(moves[index].first);
        moveByOldKey.insert(key, index);
        shortestOldKey = std::min(shortestOldKey, key.size());
    }

    // Each recorded or queued file under a moved path goes to the same place
    // under the new one; the path itself is looked for first, then the
    // folders holding it, nearest first.
    QList<QPair<QString, QString>> fileMoves;
    QSet<QString> movedKeys;
    QSet<QString> followed;
    const auto follow = [&](const QString& path) {
        const QString key = LibraryNormalization::canonicalID(path);
        if (path.isEmpty() || movedKeys.contains(key))
            return;
        QString ancestor = key;
        while (ancestor.size() >= shortestOldKey) {
            if (const auto found = moveByOldKey.constFind(ancestor); found != moveByOldKey.cend()) {
                const auto& [from, to] = moves[*found];
                movedKeys.insert(key);
                // The rest of the path as it is spelled on disk: the key is
                // normalized, which may change a name's length but never
                // its slashes.
                qsizetype restStart = path.size();
                for (qsizetype index = 0, slashes = ancestor.count(QLatin1Char('/')); index < path.size(); ++index) {
                    if (path[index] == QLatin1Char('/') && slashes-- == 0) {
                        restStart = index;
                        break;
                    }
                }
                fileMoves.append({path, to + path.mid(restStart)});
                followed.insert(from);
                return;
            }
            const qsizetype slash = ancestor.lastIndexOf(QLatin1Char('/'));
            if (slash <= 0)
                return;
            ancestor.truncate(slash);
        }
    };
    for (const Track& track : m_state.m_queue.tracks())
        if (track.url.isLocalFile())
            follow(VeskPaths::path(track.url));
    for (const PreviewQueueSnapshot* setAside : m_state.m_sessions->setAsideQueues())
        for (const Track& track : setAside->tracks)
            if (track.url.isLocalFile())
                follow(VeskPaths::path(track.url));
    for (const LibraryTrackRecord& record : m_state.m_library.tracks())
        follow(record.path);
    if (!fileMoves.isEmpty())
        m_state.m_relinking->relinkMovedFiles(fileMoves);
    return followed;
}

} // namespace vesk
