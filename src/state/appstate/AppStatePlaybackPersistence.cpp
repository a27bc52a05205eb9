// Saving the queue and the position for the next launch: the saved-state
// record built from the queue, the debounced save (built on the main thread,
// encoded and written on a background thread), the throttled position save
// and the clearing of both. Every write passes its gate, so only the newest
// request lands.

#include "state/appstate/AppState.h"

#include "state/queue/QueuePreferences.h"
#include "state/saved/ReferenceDateSeconds.h"

#include "platform/VeskPreferences.h"

#include "core/VeskPaths.h"
#include "core/VeskUptime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

namespace vesk {

namespace {

// NaN, infinities and negative values become 0, so a record holds only finite positions and
// lengths: -3 gives 0, 12.5 stays 12.5.
double finiteNonNegativeOrZero(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0;
}

// Both the full record and the position record take their time from here, which lets the restore
// compare the two and tell which is newer.
double nowReferenceSeconds()
{
    return ReferenceDateSeconds::fromDate(QDateTime::currentDateTimeUtc());
}

// The data to store for a record: a window of the queue that fits the byte
// budget, encoded; nothing when not even the current entry fits.
std::optional<QByteArray> savedStateData(const std::optional<PersistedPlaybackState>& state)
{
    if (!state)
        return std::nullopt;
    const std::optional<PersistedPlaybackState> fitted = state->fittedToByteBudget();
    // Fitting and encoding can each come back empty. The caller then removes the stored value, so
    // no older state is left standing in for the present queue.
    return fitted ? fitted->encodeWithinLimit() : std::nullopt;
}

void storeOrRemove(VeskPreferences& preferences, const std::optional<QByteArray>& data, const QString& key)
{
    if (data)
        preferences.setData(key, *data);
    else
        preferences.remove(key);
}

} // namespace

// Reads the live queue and may rebuild its path snapshot, so it runs on the main thread and not in
// the worker that encodes the result. An empty queue gives no record, which the save turns into a
// removal.
std::optional<PersistedPlaybackState> AppState::makePersistedPlaybackState()
{
    const QList<Track>& tracks = m_queue.tracks();
    if (tracks.isEmpty())
        return std::nullopt;
    // The snapshot is used by track index below, so its length has to match the track list first.
    if (m_queue.pathSnapshot().size() != tracks.size())
        m_queue.rebuildPathSnapshot();
    std::optional<qsizetype> current = m_queue.currentIndex();
    if (current && !m_queue.isValidIndex(*current))
        current.reset();
    const bool hasSegments
        = std::any_of(tracks.cbegin(), tracks.cend(), [](const Track& track) { return track.segmentStart.has_value(); });

    PersistedPlaybackState state;
    // With segments in the queue, the list holds file paths taken from the URLs, and the ids and
    // bounds of the segments go into virtualTracks further down. Without segments the snapshot
    // serves as it is.
    if (hasSegments) {
        state.trackPaths.reserve(tracks.size());
        for (const Track& track : tracks)
            state.trackPaths.append(VeskPaths::path(track.url));
    } else {
        state.trackPaths = m_queue.pathSnapshot();
    }
    // This holds the track's id. The position record carries the same id, and the restore compares
    // them before it uses that position.
    if (current)
        state.currentTrackPath = tracks[*current].id;

    // The entry limit keeps the top of the queue; a current track beyond it
    // takes the last kept position.
    const qsizetype kept = std::min(tracks.size(), PersistedPlaybackState::kMaxEntries);
    if (state.trackPaths.size() > kept) {
        state.trackPaths.resize(kept);
        // Were the limit 1000 and the current index 1500, entries 0 to 999 would be kept, slot 999
        // would take the path of track 1500, and the saved index would be 999.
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
        // The segments may all lie beyond the entry limit; the field then stays unset.
        if (!segments.isEmpty())
            state.virtualTracks = std::move(segments);
    }

    if (m_shuffleMode) {
        QStringList queueIDs;
        const QList<qsizetype>& queue = shuffleCycle().queue();
        // Only the newest end of the shuffle queue is saved: with 10 entries more than the limit
        // the loop starts at index 10, with fewer than the limit at 0. Unavailable tracks are
        // dropped after that cut, so the list can be shorter than the limit.
        for (qsizetype i = std::max<qsizetype>(0, queue.size() - ShuffleCycle::kMaxHistoryEntries); i < queue.size(); ++i) {
            if (m_queue.isAvailable(queue[i]))
                queueIDs.append(tracks[queue[i]].id);
        }
        state.shuffleQueueTrackIDs = std::move(queueIDs);
        state.shuffleHistoryTrackIDs = shuffleCycle().savedHistoryTrackIDs(tracks);
    }

    state.progress = finiteNonNegativeOrZero(m_progress);
    state.duration = finiteNonNegativeOrZero(m_duration);
    // NaN is handled first, because std::clamp compares it as neither too low nor too high and
    // would hand it back.
    state.volume = std::isnan(m_volume) ? 0.0f : std::clamp(m_volume, 0.0f, 1.0f);
    state.shuffleMode = m_shuffleMode;
    state.repeatMode = rawValue(m_repeatMode);
    state.wasPlaying = m_isPlaying;
    state.savedAt = nowReferenceSeconds();
    return state;
}

void AppState::writeSavedValue(const std::optional<QByteArray>& data, const QString& key)
{
    storeOrRemove(m_preferences, data, key);
}

// An immediate save builds, encodes and writes before it returns. A delayed one waits on a timer,
// builds the record on the main thread and leaves encoding and writing to the thread pool. An
// empty queue removes the saved state on both ways.
void AppState::schedulePlaybackStateSave(bool immediate)
{
    // A restore still running has not put the saved queue back yet: what
    // stands now (usually nothing) must not replace it. At quit the same
    // holds for a launch merge not started yet: the queue holds only the
    // opened documents.
    if (isRestorePending() || m_suppressPlaybackPersistence)
        return;
    // Comes before the branch, so an immediate save also ends a delayed one that is still waiting.
    m_operations.playbackStateSave.cancel();

    if (immediate) {
        if (m_shouldMergeSavedPlaybackStateAfterCurrentOpen)
            return;
        m_playbackStateSaveDelay.saved();
        const std::optional<PersistedPlaybackState> state = makePersistedPlaybackState();
        if (!state) {
            clearSavedPlaybackState();
            return;
        }
        const QUuid gateID = m_playbackStateWriteGate->renew();
        const std::optional<QByteArray> data = savedStateData(state);
        m_playbackStateWriteGate->writeIfCurrent(gateID,
            [&] { writeSavedValue(data, QueuePreferences::kSavedPlaybackStateKey); });
        // The full record carries the position too, so the separate one goes. The delayed save
        // leaves it in place, and the restore then decides between them by their savedAt times.
        clearSavedPlaybackProgress();
        return;
    }

    if (m_queue.isEmpty()) {
        clearSavedPlaybackState();
        return;
    }
    const QUuid gateID = m_playbackStateWriteGate->renew();
    const VeskOperationSlot::Ticket ticket = m_operations.playbackStateSave.start();
    QPointer<AppState> self(this);
    // Each change puts the save off again, up to the longest wait.
    const auto delay = static_cast<int>(m_playbackStateSaveDelay.delayAfterChange(VeskSaveDelay::now()));
    // A later change does not stop this timer. It still fires, finds its ticket cancelled or
    // replaced, and returns without building anything.
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [self, ticket, gateID] {
        if (!self || ticket.stopToken.stop_requested() || !self->m_operations.playbackStateSave.isCurrent(ticket.id)
            || self->isRestorePending() || self->m_suppressPlaybackPersistence)
            return;
        self->m_playbackStateSaveDelay.saved();
        // Built now, from the queue as it stands after the pause.
        std::optional<PersistedPlaybackState> state = self->makePersistedPlaybackState();
        std::shared_ptr<PlaybackStateWriteGate> gate = self->m_playbackStateWriteGate;
        // The preferences outlive the state, whose destructor renews the
        // gate, so a write that still lands finds them there.
        VeskPreferences* preferences = &self->m_preferences;
        QThreadPool::globalInstance()->start([self, ticket, gateID, gate, preferences, state = std::move(state)] {
            if (ticket.stopToken.stop_requested())
                return;
            const std::optional<QByteArray> data = savedStateData(state);
            if (ticket.stopToken.stop_requested())
                return;
            gate->writeIfCurrent(gateID,
                [&] { storeOrRemove(*preferences, data, QueuePreferences::kSavedPlaybackStateKey); });
            // The worker only carries the pointer along; it is tested on the main thread, since a
            // test on the worker could race with the state's destruction.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ticket] {
                if (self)
                    self->m_operations.playbackStateSave.finish(ticket.id);
            }, Qt::QueuedConnection);
        });
    });
}

// Renewing the gate before the removal turns away a write still under way on a worker, which could
// otherwise bring the state back after it was cleared.
void AppState::clearSavedPlaybackState()
{
    m_playbackStateSaveDelay.saved();
    const QUuid gateID = m_playbackStateWriteGate->renew();
    m_operations.playbackStateSave.cancel();
    m_playbackStateWriteGate->writeIfCurrent(gateID,
        [&] { writeSavedValue(std::nullopt, QueuePreferences::kSavedPlaybackStateKey); });
    clearSavedPlaybackProgress();
}

void AppState::clearSavedPlaybackProgress()
{
    const QUuid gateID = m_playbackProgressWriteGate->renew();
    m_operations.playbackProgressSave.cancel();
    m_playbackProgressWriteGate->writeIfCurrent(gateID,
        [&] { writeSavedValue(std::nullopt, QueuePreferences::kSavedPlaybackProgressKey); });
}

// Saves on the first call, then once the position has moved by the interval in either direction or
// that much time has passed. Were the interval 5 s and the last save at 100 s, 103 s reached after
// 3 s would wait, while a seek back to 20 s would save at once.
void AppState::persistProgressIfNeeded(double progressSeconds)
{
    if (!currentTrack())
        return;
    if (!std::isfinite(progressSeconds) || progressSeconds < 0)
        return;
    const double now = uptimeSeconds();
    if (m_lastProgressPersistenceUptime) {
        const double moved = std::abs(progressSeconds - m_lastPersistedProgress);
        const double elapsed = now - *m_lastProgressPersistenceUptime;
        // If the clock stands still, runs backwards or is not finite, only the distance moved can
        // trigger a save.
        const bool clockUsable = std::isfinite(*m_lastProgressPersistenceUptime) && std::isfinite(now)
            && std::isfinite(elapsed) && elapsed > 0;
        const bool due = moved >= kProgressSaveIntervalSeconds || (clockUsable && elapsed >= kProgressSaveIntervalSeconds);
        if (!due)
            return;
    }
    // Noted before the save is attempted, so one that savePlaybackProgress() declines also waits
    // for the next interval. The argument only decides when to save; the record itself takes
    // m_progress.
    m_lastPersistedProgress = progressSeconds;
    m_lastProgressPersistenceUptime = now;
    savePlaybackProgress();
}

void AppState::savePlaybackProgress()
{
    if (m_isRestoringSavedPlaybackState || m_suppressPlaybackPersistence)
        return;
    const std::optional<Track> current = currentTrack();
    if (!current || !current->isAvailable)
        return;
    const PersistedPlaybackProgress record{current->id, finiteNonNegativeOrZero(m_progress),
        finiteNonNegativeOrZero(m_duration), m_isPlaying, nowReferenceSeconds()};
    const std::optional<QByteArray> data = record.encodeWithinLimit();
    // A record that cannot be encoded leaves the previously stored position in place, unlike the
    // full state, which is removed in that case.
    if (!data)
        return;
    const QUuid gateID = m_playbackProgressWriteGate->renew();
    const VeskOperationSlot::Ticket ticket = m_operations.playbackProgressSave.start();
    std::shared_ptr<PlaybackStateWriteGate> gate = m_playbackProgressWriteGate;
    VeskPreferences* preferences = &m_preferences;
    QPointer<AppState> self(this);
    QThreadPool::globalInstance()->start([self, ticket, gateID, gate, preferences, data = *data] {
        if (ticket.stopToken.stop_requested())
            return;
        gate->writeIfCurrent(gateID,
            [&] { preferences->setData(QueuePreferences::kSavedPlaybackProgressKey, data); });
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ticket] {
            if (self)
                self->m_operations.playbackProgressSave.finish(ticket.id);
        }, Qt::QueuedConnection);
    });
}

} // namespace vesk
