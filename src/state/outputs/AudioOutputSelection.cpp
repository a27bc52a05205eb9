/*
 * Keeps the list of audio outputs and the host's chosen output in step with the system, with
 * device reads and switches done in background tasks. A refresh takes a snapshot and
 * finishAudioOutputRefresh() publishes what differs; selectAudioOutput() starts a switch that ends
 * in completeAudioOutputSwitch() or failAudioOutputSwitch(). Refreshes and switches have a slot
 * each, and a new request cancels the one before it. A switch also carries a sequence number, so a
 * late result cannot override a newer choice.
 */
#include "state/outputs/AudioOutputSelection.h"

#include "state/outputs/AudioOutputSwitchCoordinator.h"
#include "state/queue/QueuePreferences.h"

#include "core/VeskTaskRunner.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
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

bool isComplete(const AudioOutputSnapshot& snapshot)
{
    // An incomplete snapshot is worth another read, but is still delivered once the retries run
    // out.
    return snapshot.defaultKnown && !snapshot.devices.isEmpty();
}

} // namespace

AudioOutputSelection::AudioOutputSelection(Host& host, std::shared_ptr<AudioOutputDeviceSource> source,
    VeskOperationSlot& refreshSlot, VeskOperationSlot& switchSlot, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_manager(std::move(source))
    , m_refreshSlot(refreshSlot)
    , m_switchSlot(switchSlot)
{
}

AudioOutputSelection::~AudioOutputSelection() = default;

void AudioOutputSelection::handleOutputDevicesChanged()
{
    // The refresh is posted, not run inside the notification. Termination is checked when the
    // event runs, as it may have begun in the meantime.
    QPointer<AudioOutputSelection> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && !self->m_host.didPrepareForTermination())
            self->refreshAudioOutputs(kOutputChangeDelayMs, kOutputRefreshAttempts);
    }, Qt::QueuedConnection);
}

void AudioOutputSelection::refreshAudioOutputs(int delayMs, int attempts)
{
    if (m_host.didPrepareForTermination())
        return;
    // These are retries on top of the first read: 3 allows up to four snapshots, and 0 or a
    // negative number allows one.
    const int retries = std::clamp(attempts, 0, kMaxOutputRefreshAttempts);
    m_refreshSlot.cancel();
    // When a refresh replaces a running one the flag is already set, so overlapping refreshes
    // announce their start once.
    if (!m_isRefreshing) {
        m_isRefreshing = true;
        Q_EMIT isRefreshingAudioOutputsChanged();
    }
    // The task works on its own copy of the manager and so reads no members of this object.
    const AudioOutputManager manager = m_manager;
    runInBackground(this, m_refreshSlot,
        [manager, delayMs, retries](std::stop_token stop) -> std::optional<AudioOutputSnapshot> {
            if (delayMs > 0 && !sleepUnlessStopped(delayMs, stop))
                return std::nullopt;
            if (stop.stop_requested())
                return std::nullopt;
            AudioOutputSnapshot snapshot = manager.outputSnapshot();
            for (int remaining = retries; remaining >= 1 && !isComplete(snapshot); --remaining) {
                if (!sleepUnlessStopped(kOutputRetryPauseMs, stop))
                    return std::nullopt;
                snapshot = manager.outputSnapshot();
                // A stop that arrives during the read discards the snapshot just taken.
                if (stop.stop_requested())
                    return std::nullopt;
            }
            return snapshot;
        },
        [this](std::optional<AudioOutputSnapshot> snapshot) {
            // Without a snapshot the refreshing flag stays set; the refresh that took over the
            // slot clears it when it finishes.
            if (snapshot)
                finishAudioOutputRefresh(*snapshot);
        });
}

void AudioOutputSelection::finishAudioOutputRefresh(const AudioOutputSnapshot& snapshot)
{
    m_isRefreshing = false;
    Q_EMIT isRefreshingAudioOutputsChanged();
    // Each member is updated before its signal, so a slot that reads it back sees the new value.
    if (snapshot.devices != m_devices) {
        m_devices = snapshot.devices;
        Q_EMIT audioOutputDevicesChanged();
    }
    if (snapshot.currentOutputName != m_currentSystemOutputName) {
        m_currentSystemOutputName = snapshot.currentOutputName;
        Q_EMIT currentSystemOutputNameChanged();
    }
    const QString selected = m_host.selectedAudioOutputUID();
    // An empty list does not show that the chosen device is gone, so the choice is kept. Only a
    // list with devices in it can send the choice back to the system default.
    if (selected == QueuePreferences::kSystemDefaultOutput || snapshot.devices.isEmpty())
        return;
    const bool listed = std::any_of(snapshot.devices.begin(), snapshot.devices.end(),
        [&](const AudioOutputDevice& device) { return device.uid == selected; });
    if (!listed)
        m_host.setSelectedAudioOutputUID(QueuePreferences::kSystemDefaultOutput);
}

void AudioOutputSelection::advanceSwitchSequence()
{
    // Wraps from the largest value to 1, passing over 0.
    m_switchSequence = m_switchSequence == std::numeric_limits<quint64>::max()
        ? 1
        : m_switchSequence + 1;
}

// Created at the first real switch and then reused, so one coordinator receives the sequence
// numbers of all later switches.
AudioOutputSwitchCoordinator& AudioOutputSelection::audioOutputSwitchCoordinator()
{
    if (!m_coordinator)
        m_coordinator = std::make_shared<AudioOutputSwitchCoordinator>(m_manager);
    return *m_coordinator;
}

void AudioOutputSelection::selectAudioOutput(const QString& uid)
{
    const QString chosen = uid.trimmed();
    if (chosen.isEmpty())
        return;
    // Comes before the branches below, so choosing the default also voids a running switch: if
    // that switch holds sequence 5, the number is now 6 and its result is ignored.
    m_switchSlot.cancel();
    advanceSwitchSequence();
    const quint64 sequence = m_switchSequence;

    // Choosing the current device again just refreshes the list. The system default has its own
    // branch, which needs no device switch.
    if (chosen == m_host.selectedAudioOutputUID() && chosen != QueuePreferences::kSystemDefaultOutput) {
        refreshAudioOutputs(0, kOutputRefreshAttempts);
        return;
    }
    if (chosen == QueuePreferences::kSystemDefaultOutput) {
        m_host.setSelectedAudioOutputUID(chosen);
        refreshAudioOutputs(0, kOutputRefreshAttempts);
        return;
    }
    const auto device = std::find_if(m_devices.begin(), m_devices.end(),
        [&](const AudioOutputDevice& candidate) { return candidate.uid == chosen; });
    // An unlisted uid does not leave the earlier choice in place; the selection goes to the system
    // default along with the message.
    if (device == m_devices.end()) {
        m_host.setErrorMessage(kOutputUnavailableMessage);
        m_host.setSelectedAudioOutputUID(QueuePreferences::kSystemDefaultOutput);
        refreshAudioOutputs(0, kOutputRefreshAttempts);
        return;
    }
    audioOutputSwitchCoordinator();
    // The shared pointer keeps the coordinator alive while the task runs. The device is captured
    // by value, since a refresh may replace m_devices meanwhile.
    std::shared_ptr<AudioOutputSwitchCoordinator> coordinator = m_coordinator;
    runInBackground(this, m_switchSlot,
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
            // Any other successful outcome leaves the selection as it is and starts no refresh.
            if (outcome->value() == AudioOutputSwitchCoordinator::Outcome::switched)
                completeAudioOutputSwitch(sequence, chosen);
        });
}

void AudioOutputSelection::completeAudioOutputSwitch(quint64 sequence, const QString& uid)
{
    if (m_switchSequence != sequence)
        return;
    // The choice is stored only now, so until the switch succeeds the host still reports the
    // previous output.
    m_host.setSelectedAudioOutputUID(uid);
    refreshAudioOutputs(kOutputChangeDelayMs, kOutputRefreshAttempts);
}

void AudioOutputSelection::failAudioOutputSwitch(quint64 sequence, const QString& message)
{
    if (m_switchSequence != sequence)
        return;
    // The selection is not touched here, but the refresh may still reset it if that device is no
    // longer listed.
    m_host.setErrorMessage(message);
    refreshAudioOutputs(0, kOutputRefreshAttempts);
}

} // namespace vesk

#include "moc_AudioOutputSelection.cpp"
