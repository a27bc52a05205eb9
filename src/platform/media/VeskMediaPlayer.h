#pragma once

#include "VeskPlayerItem.h"

#include "core/VeskResult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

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
    // How long before the current item's end is heard the next item's audio
    // may still be handed on to follow it, the silence written after the
    // end taken back: the output thread writes it at its next turn, a few
    // milliseconds later.
    static constexpr int kJoinMarginMs = 5;
    // How long before the current item's end is heard what the output holds
    // after it can still be taken back for a seek: the output thread acts on
    // it within a few milliseconds, and the last few before the device's
    // play position cannot be given up at all.
    static constexpr int kSeekMarginMs = 12;

    explicit VeskMediaPlayer(QObject* parent = nullptr);
    ~VeskMediaPlayer() override;

    // Where the output plays and at which rate. Every item's audio is
    // converted to that rate by its decoder, so items of any rate follow each
    // other without a gap; 0 follows each item's own rate instead (the output
    // reopens between items of different rates).
    struct OutputRequest {
        QString deviceName = QStringLiteral("default"); // ALSA name or UID; "default" is ALSA's default
        int sampleRate = 0;
        // The device must run at exactly `sampleRate` (a `hw:` device opened
        // directly); otherwise ALSA may convert to a rate the device takes.
        bool exactRate = false;
        // Channels the output runs with; every item is mixed to them by its
        // decoder, so items of any layout follow each other without a gap.
        // 0 follows each item's own channel count (at most 8).
        int channels = 0;

        friend bool operator==(const OutputRequest&, const OutputRequest&) = default;
    };

    // The ALSA device to play on (a name or UID; "default" is ALSA's default),
    // keeping the requested rate. Opened when audio flows; changing it while
    // playing reopens the output at the current position.
    void setOutputDevice(const QString& name);
    QString outputDevice() const { return m_request.deviceName; }

    // Opens the output as `request` asks, now, so a device that cannot be
    // opened (or not at that rate) is reported at once; the output stays as
    // it was asked. An output already open as asked is kept: what plays goes
    // on without a gap. Otherwise the output reopens and what was playing goes
    // on from its position. With rate 0 and no item ready yet, the device is
    // only tried; it opens when an item's rate is known.
    VeskStatus openOutput(const OutputRequest& request);
    // Closes the output device and lets it go: nothing opens it again until
    // the next openOutput or setOutputDevice. Playing items keep their place.
    void releaseOutput();
    OutputRequest outputRequest() const { return m_request; }
    bool isOutputOpen() const { return m_sink != nullptr; }

    // Makes `item` current (null: none), dropping the previous one at once:
    // while playing, what the output holds of it unheard is taken back as
    // far as the output can give it up (a few milliseconds before the
    // listener), so that the new item is heard at once. The player does not
    // own items; a destroyed item is dropped.
    void replaceCurrentItem(VeskPlayerItem* item);
    // The item that follows the current one without a gap (null: none). Set
    // after the current item has ended, it becomes the current item. Its
    // audio joins the current item's end only until the silence the output
    // plays after that end is about to be heard (kJoinMarginMs ahead): one
    // that comes later would follow a gap, so the current item ends with
    // nothing after it, as if none were set (the player pauses and reports
    // the end), and the item waits as next.
    void setNextItem(VeskPlayerItem* item);
    // As setNextItem, for a change of what follows that is to be heard only
    // where it can be: once the output has begun the next item after the
    // current one's end, `item` takes its place only when its audio can be
    // handed on at once and what the output holds after the end can still
    // be taken back in time for it (kSeekMarginMs); until then the next item
    // stays, and for good once that is too late (the item is let go of). In
    // any other case it is setNextItem. Any other change of the current or
    // next item lets go of it too. Null (nothing is to follow) asks the
    // output to give up what it holds after the end: only once it has is
    // the next item let go of (nextItem() null); an output that cannot, or
    // not before the end is heard, plays the next item on after the end
    // whole, and it stays next.
    void setNextItemInTime(VeskPlayerItem* item);
    VeskPlayerItem* currentItem() const { return m_current; }
    VeskPlayerItem* nextItem() const { return m_next; }
    // Sets the current item's end (VeskPlayerItem::setEndTime). Moved before
    // what the output already holds of the item while it plays, the end is
    // where the output cuts it: what was written after it is taken back and
    // the next item follows there, with no stop of the device. Where the new
    // end is too close to being heard for that, the cut lands a few
    // milliseconds after it; an output that cannot take frames back plays
    // what it holds, and the item ends there.
    void setCurrentItemEndTime(double seconds);
    // A cut asked by setCurrentItemEndTime, or a change of the next item
    // after the current one's end was written, waits for the output.
    bool isTakingBack() const;

    // Playing intent; a current item that fails pauses the player, as does
    // an output that cannot be opened for it or stops working (outputFailed).
    // Such an output is opened again only when asked: at the next play(),
    // or a new output request (setOutputDevice, openOutput). The item stays
    // ready, where it was.
    void play();
    void pause();
    // 0 pauses; any positive rate plays at normal speed (1).
    void setRate(double rate);
    double rate() const { return m_playIntent ? 1.0 : 0.0; }

    // 0 … 1; values outside are clamped, a non-finite value is ignored.
    // While the music plays, the output moves to a new volume within
    // kSmoothRampSeconds (a step would click); set while paused or stopped,
    // it is heard from the first buffer after play().
    void setVolume(double volume);
    double volume() const;
    // Fades the music in where it next starts from silence (a play after a
    // pause, a stop or a load), on top of the volume and the item's level:
    // heard at 1/steps of the level for `stepSeconds`, then one step more
    // each `stepSeconds`, the last step at the full level. The steps are as
    // long as heard, whatever the output holds ahead. Asked as the music
    // goes on without a break (a resume before the pause was heard), it is
    // dropped. endFade() ends a fade at once, moving to the full level as a
    // volume change does.
    void fadeIn(int steps, double stepSeconds);
    void endFade();

    // Moves the current item's play head to the sample at `seconds`; where
    // the file's times cannot place that sample, exact fails while tolerant
    // lands as near as they allow. Negative or non-finite, or a live
    // stream: ignored. Before the item is open, the latest seek waits and is
    // made once it is ready (a failed item drops it). What the output holds
    // of the old position is heard up to the item's end at most: a seek
    // made once the output holds that end takes back what follows it (the
    // next item's start, or silence), so the new position follows the last
    // frame. seekCompleted follows when the new position is ready. With
    // `whatFollowsMayPlayOut` (what follows the end is the same music, as
    // the next lap of a loop is), a seek made too late for that
    // (isTooLateToSeekBeforeEnd) takes nothing back: what the output holds
    // plays out, as before a seek made anywhere else, and the new position
    // follows it.
    void seek(double seconds, bool exact = false, bool whatFollowsMayPlayOut = false);

    // The current item's time in item seconds (what is heard now).
    double currentTime() const;
    // The current item's last frame is in the output already, with what
    // follows it (the next item, or silence), though not heard yet.
    bool hasRenderedCurrentItemEnd() const;
    // While playing: the current item's end is heard within kSeekMarginMs,
    // or was heard already, so that what the output holds after it can no
    // longer be taken back in time for a seek.
    bool isTooLateToSeekBeforeEnd() const;
    // Reports now, rather than at the next look at the output, an end of the
    // current item that has been heard already (currentItemChanged and
    // itemDidPlayToEnd as usual), so that a request meant for that item is
    // not taken as one for what follows it, nor the other way round.
    void reportEndIfHeard() { handleEndOfCurrent(); }
    TimeControlStatus timeControlStatus() const { return m_timeControl; }

    // How often periodicTime is emitted while playing.
    void setPeriodicTimeInterval(double seconds);

    // Frames written to the output device since it was opened (diagnostics
    // and measurements).
    int64_t outputFramesWritten() const;
    // Of those, the frames already heard: a clock that runs on across
    // items, starting from 0 at each open of the output.
    int64_t outputFramesPlayed() const;
    // The output's rate while it is open, else 0.
    int outputSampleRate() const;

    // A processing stage after the items are joined and before volume: it
    // sees every buffer of every item, across item boundaries, and is not
    // restarted between items (null: none).
    void setOutputTap(std::shared_ptr<VeskAudioTap> tap);

Q_SIGNALS:
    void currentItemChanged(vesk::VeskPlayerItem* item);
    void itemDidPlayToEnd(vesk::VeskPlayerItem* item);
    void periodicTime(double seconds);
    void timeControlStatusChanged(vesk::VeskMediaPlayer::TimeControlStatus status);
    void rateChanged(double rate);
    void seekCompleted(vesk::VeskPlayerItem* item, double seconds);
    // The output device could not be opened for the current item, or
    // stopped working; the sentence names the device. The player has paused
    // (see play()).
    void outputFailed(const QString& message);

private:
    void attach(VeskPlayerItem* item);
    void detach(VeskPlayerItem* item);
    void updatePipeline();
    int outputRateFor(const VeskPlayerItem& item) const;
    int outputChannelsFor(const VeskPlayerItem& item) const;
    bool outputMatchesRequest() const;
    VeskStatus openSink(int sampleRate, int channels);
    bool ensureOutput(int sampleRate, int channels);
    void closeOutput(bool keepItemsGoing = true);
    void poll();
    void handleEndOfCurrent();
    void updateTimeControl();
    void setPlayIntent(bool playing);
    // A pause took back what the output had not played: the current item
    // is rendered again from the last frame heard, the next one from its
    // start, with what is set by the time the music goes on.
    void renderTakenBackAgain();
    void requestFromStart(VeskPlayerItem& item);
    // What follows the current item changed after the output was given its
    // end and what followed it then (`nextHadBegun`: the next item's start):
    // what the output holds beyond that end is taken back.
    void takeBackWhatFollowsTheEnd(bool nextHadBegun);
    // The sink frame after the current item's last frame once the output
    // holds it while playing; -1 before that (or with nothing playing).
    int64_t renderedEndOfCurrent() const;
    // The output plays silence after the current item's end, or is about to
    // (see kJoinMarginMs): what follows can no longer join it.
    bool isTooLateToJoin() const;
    // Takes the next item's audio back from the renderer after what plays
    // now has changed (a seek, audio rendered again).
    void reclaimNext();
    // The item waiting to take the next item's place (setNextItemInTime):
    // put there once it can be heard in time, let go of once too late.
    void offerWaitingNext();
    void dropWaitingNext();
    // The take-back asked by setNextItemInTime(nullptr) was answered: the
    // next item goes where the output gave up what it had begun of it.
    void settleNextGoing();
    bool matchesOutput(const VeskPlayerItem& item) const;

    std::unique_ptr<VeskPlaybackRenderer> m_renderer;
    std::unique_ptr<alsa::AlsaPcmSink> m_sink;
    OutputRequest m_request;
    bool m_released = false;       // let go of until asked again
    bool m_outputRefused = false;  // failed: opened again only once asked (see play())
    int m_outputRequestRate = 0;   // what the open sink was asked for
    int m_outputRequestChannels = 0;
    int m_lastChannels = 0;        // channels of the last open sink

    QPointer<VeskPlayerItem> m_current;
    QPointer<VeskPlayerItem> m_next;
    QPointer<VeskPlayerItem> m_waitingNext; // see setNextItemInTime
    bool m_nextGoesIfTakenBack = false;     // see setNextItemInTime(nullptr)
    bool m_playIntent = false;
    bool m_seekPending = false;
    struct QueuedSeek {
        double seconds = 0;
        bool exact = false;
    };
    std::optional<QueuedSeek> m_queuedSeek; // asked for before the current item was ready
    uint64_t m_endReportedSerial = 0; // the current item's run whose end was reported
    TimeControlStatus m_timeControl = TimeControlStatus::Paused;
    int64_t m_lastRenderedFrames = 0; // output frames at the last status check
    QTimer m_pollTimer;
    QTimer m_periodicTimer;
};

} // namespace vesk
