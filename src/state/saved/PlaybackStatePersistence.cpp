#include "state/saved/PlaybackStatePersistence.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueuePreferences.h"
#include "state/queue/ShuffleCycle.h"
#include "state/saved/ReferenceDateSeconds.h"

#include "platform/VeskPreferences.h"

#include "core/VeskPaths.h"
#include "core/VeskUptime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

namespace vesk {

namespace {

double finiteNonNegativeOrZero(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0;
}

double nowReferenceSeconds()
{
    return ReferenceDateSeconds::fromDate(QDateTime::currentDateTimeUtc());
}

// The data to store for a record of a queue of `queueLength` tracks: a
// window of the queue that fits the byte budget, encoded; nothing when not
// even the current entry fits. A cut is logged, since the tracks past it do
// not come back at the next start.
std::optional<QByteArray> savedStateData(const std::optional<PersistedPlaybackState>& state, qsizetype queueLength)
{
    if (!state)
        return std::nullopt;
    const std::optional<PersistedPlaybackState> fitted = state->fittedToByteBudget();
    std::optional<QByteArray> data = fitted ? fitted->encodeWithinLimit() : std::nullopt;
    const qsizetype kept = data ? fitted->trackPaths.size() : 0;
    if (kept < queueLength)
        qWarning().noquote() << QStringLiteral("The saved queue keeps %1 of its %2 tracks: the saved playback state "
                                               "holds at most %3 tracks and %4 bytes.")
                                    .arg(kept)
                                    .arg(queueLength)
                                    .arg(PersistedPlaybackState::kMaxEntries)
                                    .arg(PersistedPlaybackState::kMaxEncodedBytes);
    return data;
}

// The key beside `key` that says which moves of files its value follows.
const QString& movesKeyFor(const QString& key)
{
    return key == QueuePreferences::kSavedPlaybackProgressKey ? QueuePreferences::kSavedPlaybackProgressMovesKey
                                                              : QueuePreferences::kSavedPlaybackStateMovesKey;
}

// The value and the moves it follows land in one write of the preferences:
// a kill between two writes never leaves a value that names files beside
// a count of moves it does not hold.
void storeOrRemove(VeskPreferences& preferences, const std::optional<QByteArray>& data, const QString& key,
    qint64 appliedFileMoves)
{
    std::optional<QVariant> value;
    std::optional<QVariant> moves;
    if (data) {
        value = QVariant(*data);
        if (appliedFileMoves > 0)
            moves = QVariant::fromValue<qint64>(appliedFileMoves);
    }
    (void)preferences.setValues({{key, value}, {movesKeyFor(key), moves}});
}

} // namespace

PlaybackStatePersistence::PlaybackStatePersistence(Host& host, PlaybackQueue& queue, VeskPreferences& preferences,
    VeskOperationSlot& saveSlot, VeskOperationSlot& progressSlot, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_queue(queue)
    , m_preferences(preferences)
    , m_saveSlot(saveSlot)
    , m_progressSlot(progressSlot)
{
}

PlaybackStatePersistence::~PlaybackStatePersistence()
{
    // Background writes check their gate under its lock; once renewed, none
    // of them touches the preferences any more.
    m_playbackStateWriteGate->renew();
    m_playbackProgressWriteGate->renew();
}

std::optional<PersistedPlaybackState> PlaybackStatePersistence::makePersistedPlaybackState()
{
    const QList<Track>& tracks = m_queue.tracks();
    if (tracks.isEmpty())
        return std::nullopt;
    if (m_queue.pathSnapshot().size() != tracks.size())
        m_queue.rebuildPathSnapshot();
    std::optional<qsizetype> current = m_queue.currentIndex();
    if (current && !m_queue.isValidIndex(*current))
        current.reset();
    const bool hasSegments
        = std::any_of(tracks.cbegin(), tracks.cend(), [](const Track& track) { return track.segmentStart.has_value(); });

    PersistedPlaybackState state;
    if (hasSegments) {
        state.trackPaths.reserve(tracks.size());
        for (const Track& track : tracks)
            state.trackPaths.append(VeskPaths::path(track.url));
    } else {
        state.trackPaths = m_queue.pathSnapshot();
    }
    if (current)
        state.currentTrackPath = tracks[*current].id;

    // The entry limit keeps the top of the queue; a current track beyond it
    // takes the last kept position.
    const qsizetype kept = std::min(tracks.size(), PersistedPlaybackState::kMaxEntries);
    if (state.trackPaths.size() > kept) {
        state.trackPaths.resize(kept);
        if (current && *current >= kept) {
            state.trackPaths[kept - 1] = hasSegments ? VeskPaths::path(tracks[*current].url) : m_queue.pathSnapshot()[*current];
            current = kept - 1;
            state.currentIndex = kept - 1;
        }
    }
    if (current && !state.currentIndex)
        state.currentIndex = *current;

    if (hasSegments) {
        QList<PersistedVirtualTrack> segments;
        for (qsizetype i = 0; i < kept; ++i) {
            const bool replaced = i == kept - 1 && m_queue.currentIndex() && *m_queue.currentIndex() >= kept;
            const Track& track = replaced ? tracks[*m_queue.currentIndex()] : tracks[i];
            if (!track.segmentStart)
                continue;
            segments.append(PersistedVirtualTrack{i, VeskPaths::path(track.url), track.id, track.title,
                track.subtitle, track.artworkSearchTerm, *track.segmentStart, track.segmentEnd});
        }
        if (!segments.isEmpty())
            state.virtualTracks = std::move(segments);
    }

    if (m_host.shuffleMode()) {
        const ShuffleCycle& shuffle = m_host.shuffleCycle();
        QStringList queueIDs;
        const QList<qsizetype>& queue = shuffle.queue();
        for (qsizetype i = std::max<qsizetype>(0, queue.size() - ShuffleCycle::kMaxHistoryEntries); i < queue.size(); ++i) {
            if (m_queue.isAvailable(queue[i]))
                queueIDs.append(tracks[queue[i]].id);
        }
        state.shuffleQueueTrackIDs = std::move(queueIDs);
        state.shuffleHistoryTrackIDs = shuffle.savedHistoryTrackIDs(tracks);
    }

    state.progress = finiteNonNegativeOrZero(m_host.progress());
    state.duration = finiteNonNegativeOrZero(m_host.duration());
    const float volume = m_host.volume();
    state.volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    state.shuffleMode = m_host.shuffleMode();
    state.repeatMode = rawValue(m_host.repeatMode());
    state.wasPlaying = m_host.isPlaying();
    state.savedAt = nowReferenceSeconds();
    return state;
}

void PlaybackStatePersistence::writeSavedValue(const std::optional<QByteArray>& data, const QString& key)
{
    storeOrRemove(m_preferences, data, key, m_host.appliedFileMoves());
}

void PlaybackStatePersistence::schedulePlaybackStateSave(bool immediate)
{
    // A restore still running has not put the saved queue back yet: what
    // stands now (usually nothing) must not replace it. At quit the same
    // holds for a launch merge not started yet: the queue holds only the
    // opened documents.
    if (m_host.isRestorePending() || m_suppressPlaybackPersistence)
        return;
    // Nor does an empty queue before the restore has even started: only an
    // empty queue the user left behind clears the saved one.
    if (m_queue.isEmpty() && !m_queueReplacesSavedState)
        return;
    m_queueReplacesSavedState = true;
    m_saveSlot.cancel();

    if (immediate) {
        if (m_host.shouldMergeSavedPlaybackStateAfterCurrentOpen())
            return;
        m_playbackStateSaveDelay.saved();
        const std::optional<PersistedPlaybackState> state = makePersistedPlaybackState();
        if (!state) {
            clearSavedPlaybackState();
            return;
        }
        const QUuid gateID = m_playbackStateWriteGate->renew();
        const std::optional<QByteArray> data = savedStateData(state, m_queue.tracks().size());
        m_playbackStateWriteGate->writeIfCurrent(gateID,
            [&] { writeSavedValue(data, QueuePreferences::kSavedPlaybackStateKey); });
        clearSavedPlaybackProgress();
        return;
    }

    if (m_queue.isEmpty()) {
        clearSavedPlaybackState();
        return;
    }
    const VeskOperationSlot::Ticket ticket = m_saveSlot.start();
    QPointer<PlaybackStatePersistence> self(this);
    // Each change puts the save off again, up to the longest wait.
    const auto delay = static_cast<int>(m_playbackStateSaveDelay.delayAfterChange(VeskSaveDelay::now()));
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [self, ticket] {
        if (!self || ticket.stopToken.stop_requested() || !self->m_saveSlot.isCurrent(ticket.id)
            || self->m_host.isRestorePending() || self->m_suppressPlaybackPersistence)
            return;
        self->m_playbackStateSaveDelay.saved();
        // Built now, from the queue as it stands after the pause.
        std::optional<PersistedPlaybackState> state = self->makePersistedPlaybackState();
        const qsizetype queueLength = self->m_queue.tracks().size();
        const qint64 appliedFileMoves = self->m_host.appliedFileMoves();
        std::shared_ptr<PlaybackStateWriteGate> gate = self->m_playbackStateWriteGate;
        // The gate is renewed when a write is handed over, not when a change
        // is scheduled: a later change only puts off the next write, so a
        // write already under way still lands unless a newer write, a clear
        // or termination supersedes it. Cancelling it on every change would
        // lose every save on a busy machine while changes keep coming.
        const QUuid gateID = gate->renew();
        // The preferences outlive this, whose destructor renews the gate, so
        // a write that still lands finds them there.
        VeskPreferences* preferences = &self->m_preferences;
        QThreadPool::globalInstance()->start(
            [self, ticket, gateID, gate, preferences, queueLength, appliedFileMoves, state = std::move(state)] {
            const std::optional<QByteArray> data = savedStateData(state, queueLength);
            gate->writeIfCurrent(gateID, [&] {
                storeOrRemove(*preferences, data, QueuePreferences::kSavedPlaybackStateKey, appliedFileMoves);
            });
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ticket] {
                if (self)
                    self->m_saveSlot.finish(ticket.id);
            }, Qt::QueuedConnection);
        });
    });
}

bool PlaybackStatePersistence::storePlaybackStateNow()
{
    if (!queueStandsForSavedState())
        return false;
    schedulePlaybackStateSave(true);
    return true;
}

bool PlaybackStatePersistence::savePlaybackStateNow()
{
    return storePlaybackStateNow() && m_preferences.flush().ok();
}

void PlaybackStatePersistence::savePlaybackStateInBackground(std::function<void(bool saved)> done)
{
    if (!storePlaybackStateNow()) {
        done(false);
        return;
    }
    m_preferences.flushInBackground(std::move(done));
}

bool PlaybackStatePersistence::queueStandsForSavedState() const
{
    return !m_host.isRestorePending() && !m_suppressPlaybackPersistence
        && !m_host.shouldMergeSavedPlaybackStateAfterCurrentOpen() && (!m_queue.isEmpty() || m_queueReplacesSavedState);
}

void PlaybackStatePersistence::clearSavedPlaybackState()
{
    m_queueReplacesSavedState = true;
    m_playbackStateSaveDelay.saved();
    const QUuid gateID = m_playbackStateWriteGate->renew();
    m_saveSlot.cancel();
    m_playbackStateWriteGate->writeIfCurrent(gateID,
        [&] { writeSavedValue(std::nullopt, QueuePreferences::kSavedPlaybackStateKey); });
    clearSavedPlaybackProgress();
}

void PlaybackStatePersistence::clearSavedPlaybackProgress()
{
    const QUuid gateID = m_playbackProgressWriteGate->renew();
    m_progressSlot.cancel();
    m_playbackProgressWriteGate->writeIfCurrent(gateID,
        [&] { writeSavedValue(std::nullopt, QueuePreferences::kSavedPlaybackProgressKey); });
}

void PlaybackStatePersistence::persistProgressIfNeeded(double progressSeconds)
{
    if (!m_queue.currentTrack())
        return;
    if (!std::isfinite(progressSeconds) || progressSeconds < 0)
        return;
    const double now = uptimeSeconds();
    if (m_lastProgressPersistenceUptime) {
        const double moved = std::abs(progressSeconds - m_lastPersistedProgress);
        const double elapsed = now - *m_lastProgressPersistenceUptime;
        const bool clockUsable = std::isfinite(*m_lastProgressPersistenceUptime) && std::isfinite(now)
            && std::isfinite(elapsed) && elapsed > 0;
        const bool due = moved >= kProgressSaveIntervalSeconds || (clockUsable && elapsed >= kProgressSaveIntervalSeconds);
        if (!due)
            return;
    }
    m_lastPersistedProgress = progressSeconds;
    m_lastProgressPersistenceUptime = now;
    savePlaybackProgress();
}

void PlaybackStatePersistence::savePlaybackProgress()
{
    if (m_host.isRestoringSavedPlaybackState() || m_suppressPlaybackPersistence)
        return;
    const std::optional<Track> current = m_queue.currentTrack();
    if (!current || !current->isAvailable)
        return;
    const PersistedPlaybackProgress record{current->id, finiteNonNegativeOrZero(m_host.progress()),
        finiteNonNegativeOrZero(m_host.duration()), m_host.isPlaying(), nowReferenceSeconds()};
    const std::optional<QByteArray> data = record.encodeWithinLimit();
    if (!data)
        return;
    const QUuid gateID = m_playbackProgressWriteGate->renew();
    const VeskOperationSlot::Ticket ticket = m_progressSlot.start();
    std::shared_ptr<PlaybackStateWriteGate> gate = m_playbackProgressWriteGate;
    VeskPreferences* preferences = &m_preferences;
    QPointer<PlaybackStatePersistence> self(this);
    const qint64 appliedFileMoves = m_host.appliedFileMoves();
    QThreadPool::globalInstance()->start([self, ticket, gateID, gate, preferences, appliedFileMoves, data = *data] {
        if (ticket.stopToken.stop_requested())
            return;
        gate->writeIfCurrent(gateID, [&] {
            storeOrRemove(*preferences, data, QueuePreferences::kSavedPlaybackProgressKey, appliedFileMoves);
        });
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ticket] {
            if (self)
                self->m_progressSlot.finish(ticket.id);
        }, Qt::QueuedConnection);
    });
}

void PlaybackStatePersistence::notePersistedProgress(double seconds)
{
    m_lastPersistedProgress = seconds;
    m_lastProgressPersistenceUptime = uptimeSeconds();
}

void PlaybackStatePersistence::cancelPendingSaves()
{
    m_saveSlot.cancel();
    m_progressSlot.cancel();
    m_playbackStateWriteGate->renew();
    m_playbackProgressWriteGate->renew();
}

} // namespace vesk
