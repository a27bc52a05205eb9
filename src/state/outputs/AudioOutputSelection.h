#pragma once

#include "playback/AudioOutputDevice.h"
#include "playback/AudioOutputManager.h"

#include "core/VeskOperationSlot.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class AudioOutputDeviceSource;
class AudioOutputSwitchCoordinator;

// The output device list, the name of the system's current output, and the
// user's choice of output with its fallback to the system default when the
// chosen device is gone. The choice itself is a setting its host keeps;
// refreshes run in the background in the slots it is given, which must
// outlive it. Main thread only.
class AudioOutputSelection : public QObject {
    Q_OBJECT

public:
    static constexpr int kOutputRefreshAttempts = 3;
    static constexpr int kOutputChangeDelayMs = 180;
    static constexpr int kOutputRetryPauseMs = 250;
    static constexpr int kMaxOutputRefreshAttempts = 5;
    inline static const QString kOutputUnavailableMessage = QStringLiteral("Selected audio output is no longer available.");

    // What the selection reads and sets in its owner.
    class Host {
    public:
        virtual bool didPrepareForTermination() const = 0;
        virtual QString selectedAudioOutputUID() const = 0;
        virtual void setSelectedAudioOutputUID(const QString& uid) = 0;
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;

    protected:
        ~Host() = default;
    };

    AudioOutputSelection(Host& host, std::shared_ptr<AudioOutputDeviceSource> source, VeskOperationSlot& refreshSlot,
        VeskOperationSlot& switchSlot, QObject* parent = nullptr);
    ~AudioOutputSelection() override;

    QList<AudioOutputDevice> audioOutputDevices() const { return m_devices; }
    QString currentSystemOutputName() const { return m_currentSystemOutputName; }
    bool isRefreshingAudioOutputs() const { return m_isRefreshing; }
    quint64 audioOutputSwitchSequence() const { return m_switchSequence; }
    AudioOutputSwitchCoordinator& audioOutputSwitchCoordinator();

    void selectAudioOutput(const QString& uid);
    void refreshAudioOutputs(int delayMs, int attempts);
    // Refreshes a moment later, once the system's change has settled.
    void handleOutputDevicesChanged();
    // A switch still running no longer applies its result.
    void advanceSwitchSequence();

Q_SIGNALS:
    void audioOutputDevicesChanged();
    void currentSystemOutputNameChanged();
    void isRefreshingAudioOutputsChanged();

private:
    void finishAudioOutputRefresh(const AudioOutputSnapshot& snapshot);
    void completeAudioOutputSwitch(quint64 sequence, const QString& uid);
    void failAudioOutputSwitch(quint64 sequence, const QString& message);

    Host& m_host;
    AudioOutputManager m_manager;
    VeskOperationSlot& m_refreshSlot;
    VeskOperationSlot& m_switchSlot;
    std::shared_ptr<AudioOutputSwitchCoordinator> m_coordinator;
    QList<AudioOutputDevice> m_devices;
    QString m_currentSystemOutputName = AudioOutputManager::kCurrentOutputFallbackName;
    bool m_isRefreshing = false;
    quint64 m_switchSequence = 0;
};

} // namespace vesk
