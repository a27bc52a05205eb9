// The output device list, the name of the system's current output, and the
// user's choice of output with its fallback to the system default when the
// chosen device is gone.

#include "state/appstate/AppState.h"

#include "state/outputs/AudioOutputSwitchCoordinator.h"
#include "state/queue/QueuePreferences.h"

#include "core/VeskTaskRunner.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vesk {

namespace {

// Sleeps `milliseconds` unless `stop` is requested first; returns whether
// the sleep ran to its end.
bool sleepUnlessStopped(int milliseconds, std::stop_token stop)
{
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock locker(lock);
    return !wake.wait_for(locker, stop, std::chrono::milliseconds(milliseconds), [] { return false; });
}

// Decides whether a refresh looks again: a list without a known default, or a default without any
// devices, counts as unfinished.
bool isComplete(const AudioOutputSnapshot& snapshot)
{
    return snapshot.defaultKnown && !snapshot.devices.isEmpty();
}

} // namespace

void AppState::handleOutputDevicesChanged()
{
    QPointer<AppState> self(this);
    // Queued, so the refresh runs later on this object's thread and the notifying call returns
    // first. Termination is therefore checked when the call runs, not when it is posted.
    QMetaObject::invokeMethod(this, [self] {
        if (self && !self->m_didPrepareForTermination)
            self->refreshAudioOutputs(kOutputChangeDelayMs, kOutputRefreshAttempts);
    }, Qt::QueuedConnection);
}

void AppState::refreshAudioOutputs(int delayMs, int attempts)
{
    if (m_didPrepareForTermination)
        return;
    // A negative count becomes 0, which still takes one snapshot but no repeats.
    const int retries = std::clamp(attempts, 0, kMaxOutputRefreshAttempts);
    // The newest request replaces a pending one, so a burst of device changes restarts the delay
    // instead of piling up refreshes.
    m_operations.audioOutputRefresh.cancel();
    // Signalled only on the step from false to true; a restarted refresh keeps the flag on without
    // a second signal.
    if (!m_isRefreshingAudioOutputs) {
        m_isRefreshingAudioOutputs = true;
        Q_EMIT isRefreshingAudioOutputsChanged();
    }
    // The task works on its own copy of the manager and does not reach into the state from the
    // background.
    const AudioOutputManager manager = m_audioOutputManager;
    runInBackground(this, m_operations.audioOutputRefresh,
        [manager, delayMs, retries](std::stop_token stop) -> std::optional<AudioOutputSnapshot> {
            if (delayMs > 0 && !sleepUnlessStopped(delayMs, stop))
                return std::nullopt;
            if (stop.stop_requested())
                return std::nullopt;
            AudioOutputSnapshot snapshot = manager.outputSnapshot();
            // With retries at 3 there are at most four snapshots, the first and three repeats. If
            // the last is still incomplete it is returned anyway, so the refresh ends with what is
            // known.
            for (int remaining = retries; remaining >= 1 && !isComplete(snapshot); --remaining) {
                if (!sleepUnlessStopped(kOutputRetryPauseMs, stop))
                    return std::nullopt;
                snapshot = manager.outputSnapshot();
                if (stop.stop_requested())
                    return std::nullopt;
            }
            return snapshot;
        },
        [this](std::optional<AudioOutputSnapshot> snapshot) {
            // An empty result changes nothing, not even the refreshing flag; when a newer refresh
            // caused the cancellation, that one clears it.
            if (snapshot)
                finishAudioOutputRefresh(*snapshot);
        });
}

void AppState::finishAudioOutputRefresh(const AudioOutputSnapshot& snapshot)
{
    m_isRefreshingAudioOutputs = false;
    Q_EMIT isRefreshingAudioOutputsChanged();
    if (snapshot.devices != m_audioOutputDevices) {
        m_audioOutputDevices = snapshot.devices;
        Q_EMIT audioOutputDevicesChanged();
    }
    if (snapshot.currentOutputName != m_currentSystemOutputName) {
        m_currentSystemOutputName = snapshot.currentOutputName;
        Q_EMIT currentSystemOutputNameChanged();
    }
    // An empty list is no proof that the chosen device is gone, so the choice survives it; only a
    // list that has devices but lacks this one causes the fallback.
    if (m_selectedAudioOutputUID == QueuePreferences::kSystemDefaultOutput || snapshot.devices.isEmpty())
        return;
    const bool listed = std::any_of(snapshot.devices.begin(), snapshot.devices.end(),
        [&](const AudioOutputDevice& device) { return device.uid == m_selectedAudioOutputUID; });
    if (!listed)
        setSelectedAudioOutputUID(QueuePreferences::kSystemDefaultOutput);
}

void AppState::advanceSwitchSequence()
{
    // Wraps to 1, so advancing never yields 0.
    m_audioOutputSwitchSequence = m_audioOutputSwitchSequence == std::numeric_limits<quint64>::max()
        ? 1
        : m_audioOutputSwitchSequence + 1;
}

AudioOutputSwitchCoordinator& AppState::audioOutputSwitchCoordinator()
{
    if (!m_audioOutputSwitchCoordinator)
        m_audioOutputSwitchCoordinator = std::make_shared<AudioOutputSwitchCoordinator>(m_audioOutputManager);
    return *m_audioOutputSwitchCoordinator;
}

void AppState::selectAudioOutput(const QString& uid)
{
    const QString chosen = uid.trimmed();
    if (chosen.isEmpty())
        return;
    m_operations.audioOutputSwitch.cancel();
    // Advanced for every non-blank choice, even one that starts no switch, so an older switch
    // finishing late is ignored. If switch 7 is running and the user picks the system default, the
    // sequence becomes 8 and the result of 7 is dropped.
    advanceSwitchSequence();
    const quint64 sequence = m_audioOutputSwitchSequence;

    // Choosing the current device again only refreshes the list; the system default is left to the
    // next branch.
    if (chosen == m_selectedAudioOutputUID && chosen != QueuePreferences::kSystemDefaultOutput) {
        refreshAudioOutputs(0, kOutputRefreshAttempts);
        return;
    }
    if (chosen == QueuePreferences::kSystemDefaultOutput) {
        setSelectedAudioOutputUID(chosen);
        refreshAudioOutputs(0, kOutputRefreshAttempts);
        return;
    }
    const auto device = std::find_if(m_audioOutputDevices.begin(), m_audioOutputDevices.end(),
        [&](const AudioOutputDevice& candidate) { return candidate.uid == chosen; });
    if (device == m_audioOutputDevices.end()) {
        setErrorMessage(kOutputUnavailableMessage);
        setSelectedAudioOutputUID(QueuePreferences::kSystemDefaultOutput);
        refreshAudioOutputs(0, kOutputRefreshAttempts);
        return;
    }
    // Called for its side effect: it creates the coordinator on first use, so the pointer copied
    // next is not null. The task's copy keeps the coordinator alive while it runs.
    audioOutputSwitchCoordinator();
    std::shared_ptr<AudioOutputSwitchCoordinator> coordinator = m_audioOutputSwitchCoordinator;
    runInBackground(this, m_operations.audioOutputSwitch,
        [coordinator, target = *device, sequence](std::stop_token stop)
            -> std::optional<VeskResult<AudioOutputSwitchCoordinator::Outcome>> {
            if (stop.stop_requested())
                return std::nullopt;
            return coordinator->switchOutput(target, sequence);
        },
        [this, sequence, chosen](std::optional<VeskResult<AudioOutputSwitchCoordinator::Outcome>> outcome) {
            if (!outcome)
                return;
            if (!outcome->ok()) {
                failAudioOutputSwitch(sequence, outcome->error().message);
                return;
            }
            // Any other successful outcome leaves the selection as it is, without a message.
            if (outcome->value() == AudioOutputSwitchCoordinator::Outcome::switched)
                completeAudioOutputSwitch(sequence, chosen);
        });
}

void AppState::completeAudioOutputSwitch(quint64 sequence, const QString& uid)
{
    if (m_audioOutputSwitchSequence != sequence)
        return;
    // The selection moves only now, after the switch succeeded; until then the previous choice
    // stays published.
    setSelectedAudioOutputUID(uid);
    refreshAudioOutputs(kOutputChangeDelayMs, kOutputRefreshAttempts);
}

void AppState::failAudioOutputSwitch(quint64 sequence, const QString& message)
{
    if (m_audioOutputSwitchSequence != sequence)
        return;
    // The selection is not touched here, so the earlier choice stays unless the refresh finds its
    // device missing.
    setErrorMessage(message);
    refreshAudioOutputs(0, kOutputRefreshAttempts);
}

} // namespace vesk
