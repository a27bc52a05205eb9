#pragma once

#include "VeskPlayerItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

namespace vesk {

namespace alsa {
class AlsaPcmSink;
}
class VeskPlaybackRenderer;

// The one media player of the run: plays the current item through an ALSA
// output and follows it with the next item without a gap when both have the
// same format (the output stays open; a different format reopens it).
//
// Pipeline: item decoder thread → resample to the output format → ring →
// output thread: processing tap → volume → ALSA. The output thread never
// allocates, locks, logs or does I/O beyond writing to the device.
//
// Main thread only. Signals are emitted on the main thread; the output
// thread's position and end are read from atomics by a main-thread poll, so a
// report about an item that is no longer current never arrives.
class VeskMediaPlayer : public QObject {
    Q_OBJECT
public:
    enum class TimeControlStatus { Paused, WaitingToPlay, Playing };
    Q_ENUM(TimeControlStatus)

    static constexpr double kDefaultPeriodicIntervalSeconds = 1.0;
    static constexpr int kPollIntervalMs = 10;

    explicit VeskMediaPlayer(QObject* parent = nullptr);
    ~VeskMediaPlayer() override;

    // The ALSA device to play on (a name or UID; "default" is ALSA's default).
    // Changing it while playing reopens the output at the current position.
    void setOutputDevice(const QString& name);
    QString outputDevice() const { return m_deviceName; }

    // Makes `item` current (null: none), dropping the previous one at once.
    // The player does not own items; a destroyed item is dropped.
    void replaceCurrentItem(VeskPlayerItem* item);
    // The item that follows the current one without a gap (null: none). Set
    // after the current item has ended, it becomes the current item.
    void setNextItem(VeskPlayerItem* item);
    VeskPlayerItem* currentItem() const { return m_current; }
    VeskPlayerItem* nextItem() const { return m_next; }

    // Playing intent; a current item that fails (or whose output cannot
    // open) pauses the player.
    void play();
    void pause();
    // 0 pauses; any positive rate plays at normal speed (1).
    void setRate(double rate);
    double rate() const { return m_playIntent ? 1.0 : 0.0; }

    // 0 … 1; values outside are clamped, a non-finite value is ignored.
    void setVolume(double volume);
    double volume() const;

    // Moves the current item's play head: exact lands on the sample, tolerant
    // within 0.05 s before the target. Negative or non-finite, or a live
    // stream: ignored.
    // seekCompleted follows when the new position is ready.
    void seek(double seconds, bool exact = false);

    // The current item's time in item seconds (what is heard now).
    double currentTime() const;
    TimeControlStatus timeControlStatus() const { return m_timeControl; }

    // How often periodicTime is emitted while playing.
    void setPeriodicTimeInterval(double seconds);

    // Frames written to the output device since it was opened (diagnostics
    // and measurements).
    int64_t outputFramesWritten() const;

Q_SIGNALS:
    void currentItemChanged(vesk::VeskPlayerItem* item);
    void itemDidPlayToEnd(vesk::VeskPlayerItem* item);
    void periodicTime(double seconds);
    void timeControlStatusChanged(vesk::VeskMediaPlayer::TimeControlStatus status);
    void rateChanged(double rate);
    void seekCompleted(vesk::VeskPlayerItem* item, double seconds);
    // The output device failed; the sentence names the device.
    void outputFailed(const QString& message);

private:
    void attach(VeskPlayerItem* item);
    void detach(VeskPlayerItem* item);
    void updatePipeline();
    bool ensureOutput(int sampleRate, int channels);
    void closeOutput();
    void poll();
    void handleEndOfCurrent();
    void updateTimeControl();
    void setPlayIntent(bool playing);
    bool matchesOutput(const VeskPlayerItem& item) const;

    std::unique_ptr<VeskPlaybackRenderer> m_renderer;
    std::unique_ptr<alsa::AlsaPcmSink> m_sink;
    QString m_deviceName = QStringLiteral("default");
    int m_outputRequestRate = 0;
    int m_outputRequestChannels = 0;

    QPointer<VeskPlayerItem> m_current;
    QPointer<VeskPlayerItem> m_next;
    bool m_playIntent = false;
    bool m_seekPending = false;
    uint64_t m_endReportedSerial = 0; // the current item's run whose end was reported
    TimeControlStatus m_timeControl = TimeControlStatus::Paused;
    int64_t m_lastRenderedFrames = 0; // output frames at the last status check
    QTimer m_pollTimer;
    QTimer m_periodicTimer;
};

} // namespace vesk
