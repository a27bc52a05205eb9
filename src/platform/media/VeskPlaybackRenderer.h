#pragma once

#include "VeskItemRenderState.h"
#include "VeskRenderStream.h"
#include "VeskSmoothRamp.h"
#include "VeskSpscRing.h"

#include "platform/alsa/AlsaPcmSink.h"

#include <atomic>
#include <memory>
#include <vector>

namespace vesk {

// The render path between the items' decoded audio and the output sink:
// current stream → item tap → output tap → volume → sink, then straight on
// into the queued next stream when the current one ends, within the same
// buffer (gapless). The output tap sees the joined items, so it runs on
// across item boundaries (effects keep their tails).
//
// render() runs on the real-time output thread and never allocates, locks,
// blocks, logs or does I/O. Everything else is called on the main thread:
// streams and taps reach the render thread through atomic pointer mailboxes,
// and what it lets go of comes back through a lock-free queue for release on
// the main thread (collectRetired()).
class VeskPlaybackRenderer final : public alsa::AlsaPcmRenderSource {
public:
    VeskPlaybackRenderer();
    ~VeskPlaybackRenderer() override;

    // The sink's format and buffer size, and the most frames a pause may
    // take back; only while no output thread runs.
    void configure(int sampleRate, int channels, int maxFramesPerRender, int64_t maxFramesTakenBack = 0);

    // Plays `stream` from the next buffer on, in place of the current one (a
    // new item, or a seek within the item). Null stops rendering.
    void replaceCurrent(std::shared_ptr<VeskRenderStream> stream);
    // The stream to follow the current one without a gap; null for none.
    // Returns whether the stream it replaces was still waiting there unseen;
    // false when the render thread had begun it (after the current one
    // ended) or there was none.
    bool replaceNext(std::shared_ptr<VeskRenderStream> stream);
    // After the current stream has ended: a next stream the render thread
    // has not started yet becomes the current one, so replacing the next
    // stream from now on can no longer drop it. It starts where the ended
    // stream stopped, as it would have.
    void promoteNext();
    // Attaches `tap` (null detaches) to the item from its next buffer on.
    static void replaceTap(VeskItemRenderState& item, std::shared_ptr<VeskAudioTap> tap);
    // The output-stage tap (null: none), from the next buffer on. It stays
    // attached across resets and output reopens, prepared again each time.
    void replaceOutputTap(std::shared_ptr<VeskAudioTap> tap);

    // The gain the output is heard at, 0 ... 1. While the music plays it
    // moves there frame by frame along the smooth ramp, on from its course
    // when it still moves: stepped from one buffer to the next, even a 1 %
    // change is heard as a click (near -70 dBFS above 4 kHz on a tone at
    // -18 dBFS), a slider dragged as a crackle. The first frames after a
    // time with no stream to render (a load, between items), of a stream
    // put in place of another (a seek) or after a pause took back what was
    // unheard follow silence and take it at once. A resume the pause had
    // not reached yet (nothing taken back) moves on from where it was.
    //
    // Each item's own level (VeskItemRenderState::gain) is a factor on top,
    // the two multiplied and kept at most full scale. It goes with the
    // item's frames: at a join within a buffer, the next item's first frame
    // has the next item's level, at once, as after a seek or a load; a
    // level changed while the item plays moves there as the volume does.
    void setVolume(float volume) { m_volume.store(volume, std::memory_order_relaxed); }
    // The gain last set (where a move is heading).
    float volume() const { return m_volume.load(std::memory_order_relaxed); }

    // A fade-in on top of the volume: the first frame rendered after
    // silence (a load, a pause's take-back, a seek, nothing to render) from
    // now on is heard at 1/steps of the level, each `stepSeconds` of frames
    // heard later one more step, the last step at the full level, and the
    // full level from then on. Counted in frames rendered, which the output
    // plays in order, so the steps are as long as heard as they are here,
    // however far ahead the output holds them. Asked while the music is
    // still heard (a resume that the pause had not reached), it is dropped:
    // the music never stopped. A new request replaces one not begun or
    // running; steps 0 ends any fade at once (as a volume change does).
    // Main thread.
    void fadeIn(int steps, double stepSeconds);
    void endFade() { fadeIn(0, 0.0); }

    // A pause took back frames rendered and never heard (see takeBack): the
    // render thread renders nothing more until the main thread answers,
    // either by handing a stream in place of the current one (rendered again
    // from the last frame heard) or with answerTakeBacks() alone, which lets
    // the current stream go on where it was. A stream that cannot be asked
    // again (a live stream) then goes on from the last frame heard all the
    // same: the renderer keeps the current stream's last decoded frames, as
    // they were before the taps and the volume, and renders the ones taken
    // back again with what is set by then. Main thread.
    uint64_t takeBacks() const { return m_takeBacks.load(std::memory_order_acquire); }
    bool hasUnansweredTakeBack() const { return takeBacks() != m_takeBacksAnswered.load(std::memory_order_relaxed); }
    // Answers every take-back up to `count`, a value takeBacks() returned;
    // any stream handed before is taken first.
    void answerTakeBacks(uint64_t count) { m_takeBacksAnswered.store(count, std::memory_order_release); }

    // What comes next changed after the current stream's end was rendered,
    // and what followed it then is being taken back from the output (see
    // AlsaPcmSink::requestTakeBackAfter): no next stream is begun, nor a
    // stream handed in place of the current one (a seek) taken, until the
    // take-back is answered (takeBackAfter), so that the one handed now
    // starts right after the end rather than after what is taken back. The
    // same holds a stream whose end moved before what was rendered of it
    // where it is, so that the take-back, not the next render, decides
    // where it ends. Main thread, before asking the sink.
    void holdNextUntilTakenBack() { m_nextHeld.store(true, std::memory_order_release); }
    bool isNextHeld() const { return m_nextHeld.load(std::memory_order_acquire); }
    // Lets go of a hold that no take-back followed.
    void releaseHold() { m_nextHeld.store(false, std::memory_order_release); }
    // How many frames the last answered take-back gave up (takeBackAfter);
    // read once isNextHeld() is false again.
    int64_t framesLastTakenBack() const { return m_lastTakenBack.load(std::memory_order_acquire); }
    // Whether a next stream handed waits unseen (not begun). Reliable while
    // a hold keeps the render thread from taking it.
    bool nextWaitsUnseen() const { return m_incomingNext.load(std::memory_order_acquire) != nullptr; }

    // Releases what the render thread let go of. Main thread, periodically.
    void collectRetired();
    // Drops every stream and tap; only while no output thread runs.
    void resetAll();

    // Whether `stream` is still held by the renderer (handed and not retired).
    bool holds(const VeskRenderStream* stream) const;

    int render(float* interleaved, int frames) noexcept override;
    // Nothing plays and nothing was handed to play next: an item ended with
    // none after it, or the current stream was cleared (until the next one).
    bool isIdle() const noexcept override;
    // A next stream handed after the current one ended waits to join its
    // last frame; once the output says the silence after that frame is
    // being heard, it no longer does (lostTheJoin), and stays unbegun.
    bool followsItsEndNext() const noexcept override;
    void tooLateToFollowTheEnd() noexcept override;
    // The silence after the ended stream's last frame was heard before the
    // next stream could join it: that stream was never begun, and nothing
    // handed as next is, until a stream is put in place of the current one.
    // Main thread.
    bool lostTheJoin() const { return m_joinLost.load(std::memory_order_acquire); }
    // What a pause leaves unheard was rendered with the volume and processing
    // of before it; rendered again from the item's decoded audio, it follows
    // what was set while paused from its first frame.
    bool rendersAgainAfterPause() const noexcept override { return true; }
    void takeBack(int64_t frames) noexcept override;
    void takeBackAfter(int64_t frames) noexcept override;

private:
    void retire(VeskRenderStream* stream) noexcept;
    void retire(VeskTapBox* box) noexcept;
    void applyTap(VeskItemRenderState& item) noexcept;
    void applyOutputTap() noexcept;
    void leaveItem(VeskItemRenderState& item) noexcept;
    void enter(VeskRenderStream* stream, int64_t sinkFrame) noexcept;
    // The next stream handed, unless a take-back holds it (then null).
    VeskRenderStream* takeIncomingNext() noexcept;
    void applyVolume(float* out, int frames, bool followsNothing) noexcept;
    // The frames from `frame` on come from `item` (a new run when `atOnce`).
    void markLevel(int frame, const VeskItemRenderState& item, bool atOnce) noexcept;
    // A fade asked for since the last look, as this buffer begins.
    void takeFadeRequest(bool followsNothing) noexcept;
    double fadeFactor() const noexcept;
    // Keeps frames just read from the current stream, before any processing.
    void keep(const float* frames, int64_t count) noexcept;

    // Sentinel for "render nothing" in the current mailbox.
    static VeskRenderStream* clearMarker();

    int m_sampleRate = 0;
    int m_channels = 0;
    int m_maxFrames = 0;
    std::atomic<float> m_volume{1.0f};

    std::atomic<VeskRenderStream*> m_incomingCurrent{nullptr};
    std::atomic<VeskRenderStream*> m_incomingNext{nullptr};
    VeskSpscRing<VeskRenderStream*> m_retiredStreams;
    VeskSpscRing<VeskTapBox*> m_retiredTaps;

    std::atomic<VeskTapBox*> m_incomingOutputTap{nullptr};
    std::atomic<bool> m_nextHeld{false};
    std::atomic<int64_t> m_lastTakenBack{0};
    std::atomic<bool> m_joinLost{false};

    // Counted by the render thread, answered by the main thread.
    std::atomic<uint64_t> m_takeBacks{0};
    std::atomic<uint64_t> m_takeBacksAnswered{0};

    // Render thread only (and the main thread while no output thread runs).
    VeskTapBox* m_outputTap = nullptr;
    VeskRenderStream* m_current = nullptr;
    int64_t m_sinkFrame = 0;
    bool m_currentEnded = false; // the last current stream played to its end
    bool m_awaitingAnswer = false;   // a take-back the main thread has not answered
    // Frames taken back since the current stream was last put in place that
    // cannot be rendered again (older than what is kept of it).
    int64_t m_framesTakenBack = 0;
    // The current stream's last frames as read, before any tap or volume: a
    // ring of m_keptCapacity frames, sized at configure. Frames [0,
    // m_keptEnd) of the stream since it was put in place went through it;
    // those from m_keptNext on were taken back and are rendered from it
    // again before the stream is read on.
    std::vector<float> m_kept;
    int64_t m_keptCapacity = 0;
    int64_t m_keptEnd = 0;
    int64_t m_keptNext = 0;
    VeskSmoothParameter m_gain = VeskSmoothParameter::standing(1.0);
    // The level of the item whose frames are being rendered; it moves with
    // the frames, apart from the user's volume.
    VeskSmoothParameter m_itemGain = VeskSmoothParameter::standing(1.0);
    // Where in the buffer being rendered each item's frames begin.
    struct LevelMark {
        int frame = 0;
        float gain = 1.0f;
        bool atOnce = false;
    };
    static constexpr int kMaxLevelMarks = 8;
    LevelMark m_levelMarks[kMaxLevelMarks] {};
    int m_levelMarkCount = 0;

    // Main thread → render thread: serial (high 32 bits), steps (8 bits)
    // and microseconds per step (24 bits) of the latest fadeIn.
    std::atomic<uint64_t> m_fadeRequest{0};
    uint32_t m_fadeRequestSerial = 0; // main thread
    // Render thread.
    uint32_t m_fadeSeen = 0;
    int m_fadeSteps = 0;
    int m_fadeStepFrames = 0;
    int m_fadeStep = 0;      // 1 … m_fadeSteps while fading; 0: not fading
    int m_fadeIntoStep = 0;  // frames rendered of the current step
    // The last buffer followed silence and rendered nothing.
    bool m_nothingSinceSilence = true;

    // Main thread: owners of every stream handed to the render thread.
    std::vector<std::shared_ptr<VeskRenderStream>> m_handed;
};

} // namespace vesk
