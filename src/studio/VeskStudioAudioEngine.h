#pragma once

#include "VeskSRCConfiguration.h"
#include "VeskSignalMeterExchange.h"
#include "VeskSignalPathSnapshot.h"
#include "VeskStudioEffectSlots.h"
#include "VeskStudioQueueProbe.h"

#include "platform/media/VeskMediaPlayer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace vesk {

class VeskStudioOutputStage;

// The suite's second playback path: plays a copy of the queue gaplessly
// through its own media player (a window of up to four files decoding
// ahead; the player holds the current and the next), measures levels at the
// output stage, and carries the mastering and direct-output settings the
// suite shows. The output runs at the first file's rate and channels; the
// decoders convert later files to them.
//
// Main thread only. Work on other threads (the queue probe) returns values
// that are applied only while the load that started it is still the current
// one; reports of the player about items of an abandoned schedule are
// dropped by generation.
class VeskStudioAudioEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList queuePaths READ queuePaths NOTIFY queuePathsChanged)
    Q_PROPERTY(qint64 currentQueueIndex READ currentQueueIndex NOTIFY currentQueueIndexChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    static constexpr int kWindowFiles = 4;
    static constexpr int kUpdateIntervalMilliseconds = 50;
    static constexpr int kStudioEngineTab = 2;
    // The media layer plays at most this many channels.
    static constexpr int kMaximumOutputChannels = 8;

    // The slot file lies in the app's data folder.
    explicit VeskStudioAudioEngine(const QString& outputDevice = QStringLiteral("default"), QObject* parent = nullptr);
    // `slotStatePath` names the slot file; empty: none.
    VeskStudioAudioEngine(const QString& outputDevice, const QString& slotStatePath, QObject* parent = nullptr);
    ~VeskStudioAudioEngine() override;

    const QStringList& queuePaths() const { return m_queuePaths; }
    qint64 currentQueueIndex() const { return m_currentQueueIndex; }
    bool isPlaying() const { return m_isPlaying; }
    double progress() const { return m_progress; }
    double duration() const { return m_duration; }
    const QString& statusMessage() const { return m_statusMessage; }
    const VeskSignalPathSnapshot& signalPath() const { return m_signalPath; }
    const std::vector<double>& queuedEndTimes() const { return m_queuedEndTimes; }
    bool isScheduleArmed() const { return m_scheduleArmed; }

    // Replaces the queue with the playable files among `paths`, probed in
    // the background; queueLoadFinished follows once the result has been
    // applied or dropped.
    void loadQueue(const QStringList& paths, bool startPlayback = false);
    void play();
    void pause();
    void stop();
    void seek(double seconds);
    // Seconds in the whole queue → (file index, seconds into that file).
    std::pair<qint64, double> queuePosition(double seconds) const;

    const VeskSRCConfiguration& srcConfiguration() const { return m_srcConfiguration; }
    void setSrcConfiguration(const VeskSRCConfiguration& configuration);
    void setDirectPCMRequest(bool requested, const QString& outputDeviceUID = {});
    std::optional<QString> outputDeviceUID() const { return m_outputDeviceUID; }
    void refreshSignalPath();

    void setSuiteVisibleCount(qint64 count);
    void setSuiteSelectedTab(qint64 tab);
    qint64 suiteVisibleCount() const { return m_visibleCount; }
    void updateStudioTelemetry();
    bool isTelemetryEnabled() const { return m_telemetryEnabled; }
    bool isUpdateLoopRunning() const { return m_updateTimer.isActive(); }
    // Copies the latest levels into the snapshot (telemetry on only).
    void refreshMeters();

    // Effect slots 0 … 2: an LV2 plug-in by URI (empty: clear the slot),
    // made for the queue's format; effects follow each other in slot order.
    // Loading is asynchronous (see VeskStudioEffectSlots).
    void selectEffect(int slot, const QString& uri) { m_effectSlots->selectEffect(slot, uri); }
    void setBypass(int slot, bool bypassed) { m_effectSlots->setBypass(bypassed, slot); }
    bool setEffectControl(int slot, const QString& symbol, float value)
    {
        return m_effectSlots->setEffectControl(slot, symbol, value);
    }
    QString loadedEffectName(int slot) const { return m_effectSlots->loadedEffectName(slot); }
    VeskStudioEffectSlots& effectSlots() { return *m_effectSlots; }

    void shutdown();
    bool didShutdown() const { return m_didShutdown; }

    VeskMediaPlayer& player() { return m_player; }

Q_SIGNALS:
    void queuePathsChanged();
    void currentQueueIndexChanged();
    void isPlayingChanged();
    void progressChanged();
    void durationChanged();
    void statusMessageChanged();
    void signalPathChanged();
    void queueLoadFinished();

private:
    struct ScheduledFile {
        qint64 index = 0;
        VeskPlayerItem* item = nullptr; // owned; deleted later
    };

    void applyProbe(uint64_t generation, VeskResult<VeskStudioQueueProbeResult> result, bool startPlayback);
    void invalidateSchedule();
    void scheduleQueue(qint64 index, double offset);
    void fillSchedule(double firstOffset);
    void syncPlayer();
    void finishQueue();
    void handleItemEnded(VeskPlayerItem* item);
    void handleItemStatus(uint64_t generation, VeskPlayerItem* item);
    void dropScheduled(size_t position);
    void updateProgressFromClock();
    void restartUpdateLoop();
    void clearSignalMeters();
    void zeroMeters();
    VeskSignalPathSnapshot withPathFields(VeskSignalPathSnapshot snapshot) const;
    void publishSignalPath(const VeskSignalPathSnapshot& snapshot);
    double startTimeOf(qint64 index) const;

    void setQueuePaths(const QStringList& value);
    void setCurrentQueueIndex(qint64 value);
    void setPlaying(bool value);
    void setProgress(double value);
    void setDuration(double value);
    void setStatusMessage(const QString& value);

    VeskMediaPlayer m_player;
    QString m_outputDevice;
    std::shared_ptr<VeskSignalMeterExchange> m_meters;
    std::shared_ptr<VeskStudioOutputStage> m_outputStage;
    QTimer m_updateTimer;

    QStringList m_queuePaths;
    std::vector<double> m_queuedEndTimes;
    qint64 m_currentQueueIndex = 0;
    bool m_isPlaying = false;
    double m_progress = 0;
    double m_duration = 0;
    QString m_statusMessage = QStringLiteral("Studio engine ready");
    VeskSignalPathSnapshot m_signalPath;

    struct Format {
        int sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;
    };
    std::optional<Format> m_currentFormat;
    std::vector<ScheduledFile> m_window;
    qint64 m_nextIndexToSchedule = 0;
    bool m_scheduleArmed = false;
    uint64_t m_scheduleGeneration = 1;
    uint64_t m_loadGeneration = 1;
    std::shared_ptr<std::stop_source> m_probeStop;

    std::unique_ptr<VeskStudioEffectSlots> m_effectSlots;

    VeskSRCConfiguration m_srcConfiguration;
    bool m_directPCMRequested = false;
    std::optional<QString> m_outputDeviceUID;
    qint64 m_visibleCount = 0;
    qint64 m_selectedTab = 0;
    bool m_telemetryEnabled = false;
    bool m_didShutdown = false;
};

} // namespace vesk
