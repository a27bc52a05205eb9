#pragma once

#include "AlsaPcmDevice.h"

#include "core/VeskResult.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vesk::alsa {

// What the output thread pulls PCM from. render() runs on the real-time
// output thread: it must not allocate, lock, block, log or do I/O. It fills
// up to `frames` interleaved float frames in the sink's format and returns how
// many it wrote; 0 means nothing is ready yet (the thread waits a moment and
// asks again, and the device plays out what it holds).
class AlsaPcmRenderSource {
public:
    virtual ~AlsaPcmRenderSource() = default;
    virtual int render(float* interleaved, int frames) noexcept = 0;
    // Asked on the output thread after render() gave nothing: whether nothing
    // is on its way either (the audio ended, nothing follows yet), rather
    // than audio that is late. Only then does the sink push out what the
    // device may still hold back (see AlsaPcmSink).
    virtual bool isIdle() const noexcept { return false; }
    // Asked on the output thread before render(): whether the frames about to
    // be rendered are to follow the last ones without a gap (what follows an
    // ended item, handed after that end was rendered). The sink first takes
    // back the silence it wrote after those frames; when that silence has
    // begun to be heard, or is too close to it for the new frames to be
    // written first, it tells the source (tooLateToFollowTheEnd) instead,
    // and the source renders nothing that was to join that end.
    virtual bool followsItsEndNext() const noexcept { return false; }
    virtual void tooLateToFollowTheEnd() noexcept {}

    // Whether the source renders again what a pause leaves unheard. Such a
    // source gets what the device held taken back at every pause (see
    // AlsaPcmSink), so that what is heard after the resume is rendered then,
    // with what is set by then; otherwise the sink keeps those frames and
    // writes them again as they were first rendered.
    virtual bool rendersAgainAfterPause() const noexcept { return false; }
    // On the output thread, while paused: the last `frames` frames render()
    // gave were never heard and no longer count as rendered. The next frame
    // asked for is heard right after the last one heard.
    virtual void takeBack(int64_t frames) noexcept { (void)frames; }
    // On the output thread, while playing, in answer to
    // AlsaPcmSink::requestTakeBackAfter: the last `frames` frames render()
    // gave (0 or more, all after the frame asked for) were taken back from
    // the device unheard; the next frame asked for follows the ones before.
    virtual void takeBackAfter(int64_t frames) noexcept { (void)frames; }
};

// An ALSA playback sink with its own output thread. It stays open across
// items: the source decides what comes next, so consecutive items of the same
// format follow each other without a gap. Position is reported as frames
// rendered minus what the device still holds.
//
// ALSA's rate converter passes frames on in whole periods: the last frames
// before the source goes idle (short of a period) would stay in it, never
// heard, and the device would report them as still to play for as long as it
// runs. So when the source is idle and the device has little left to play,
// the sink completes the period with silence. That silence is not counted in
// the rendered or played frames.
//
// At a pause, for a source that renders again what a pause leaves unheard,
// the device lets go of what it holds (even a device that can pause) and
// the source takes those frames back: the counts step back to the last
// frame heard, and the resume renders on from there with the volume and
// processing in force by then. Frames rendered ahead with the settings of
// before the pause would otherwise be heard first, for as long as the
// device's buffer (a fifth of a second).
// For any other source, a device that cannot pause (ALSA's dmix, many
// plug-in chains) lets go of what it held when it is paused. The sink keeps
// the frames it last wrote, in the device's format, and writes the ones let
// go of again when it resumes: the music goes on from the last frame heard,
// each frame as it was rendered, and the position stays on what was heard
// while paused.
// Control calls (start, setPaused, position reads) may come from any thread;
// open and destruction from the owning (main) thread.
class AlsaPcmSink {
public:
    struct Format {
        int sampleRate = 0;
        int channels = 0;
    };

    // What a take-back that may land later than asked (requestTakeBackAfter
    // with `orLater`) leaves the device, so that the frames rendered after
    // it are written before those run out.
    static constexpr int64_t kCutMarginMs = 5;

    // Opens the device; `source` must outlive the sink.
    static VeskResult<std::unique_ptr<AlsaPcmSink>> open(const AlsaPcmDevice::Request& request,
        AlsaPcmRenderSource* source);
    ~AlsaPcmSink();

    Format format() const { return m_format; }
    // The sample format the device runs in; frames are converted to it from
    // float (to integers by rounding, so samples of that width or less that
    // the source gave as exact floats arrive unchanged).
    AlsaPcmDevice::SampleFormat sampleFormat() const { return m_device->negotiated().sampleFormat; }
    bool throughPlugLayer() const { return m_device->negotiated().throughPlugLayer; }
    const AlsaPcmDevice::Request& request() const { return m_request; }
    int maxFramesPerRender() const { return int(m_periodFrames); }
    // The most frames a pause can take back from the source: what the device
    // holds, and a part of a period a converter in front of it keeps.
    int64_t maxFramesHeld() const { return m_device->negotiated().bufferFrames + 2 * m_periodFrames; }

    // Starts the output thread (once).
    void start();
    void setPaused(bool paused);
    bool isPaused() const { return m_paused.load(std::memory_order_relaxed); }
    // While playing, for a source that renders again what a pause leaves
    // unheard: what was written after the first `rendered` frames (an item's
    // end) and is not yet heard is taken back from the device, the silence
    // the sink added there included, and the source is told how many of its
    // frames that was (takeBackAfter). What lies before stays queued in the
    // device, so the music never stops: the source's next frames follow
    // frame `rendered` at once. A device that cannot go back that far keeps
    // all it holds (the source is told 0). Asked from any thread; done by
    // the output thread at its next turn (it never blocks in a write for
    // long: it waits for room in steps of a few milliseconds). The source is
    // told in every case, paused too (a pause took back all that was unheard
    // already).
    //
    // With `orLater` (an item cut short at a point the listener is about to
    // reach), frames that are too close to being heard to be taken back stay
    // too: what is taken back is what follows the later of `rendered` and the
    // first frame the device can still give up with a few milliseconds to
    // spare (silence the sink wrote after the source's last frame counting
    // among what is given up), so that the source's next frames are written
    // before the device runs dry.
    void requestTakeBackAfter(int64_t rendered, bool orLater = false)
    {
        m_takeBackOrLater.store(orLater, std::memory_order_relaxed);
        m_takeBackAfter.store(rendered, std::memory_order_release);
    }

    // The source's frames after which the device plays silence, unless more
    // of the source's come in time: the source went idle there (its last
    // frame written, silence padding after it) while the device plays in
    // real time; -1 while the source's frames are the last written, or the
    // device takes frames at once (nothing is heard as a gap there).
    int64_t silenceAfter() const { return m_silenceAfter.load(std::memory_order_acquire); }

    // Frames taken from the source so far, and the part of them already heard.
    int64_t renderedFrames() const { return m_rendered.load(std::memory_order_acquire); }
    int64_t playedFrames() const { return m_played.load(std::memory_order_acquire); }
    // Whether the device failed for good (unplugged, or recovery impossible).
    bool hasFailed() const { return m_failed.load(std::memory_order_acquire); }

    // Plays out what was written and stops the output thread (blocking).
    void drainAndStop();
    // Stops the output thread at once, discarding what the device holds.
    void stop();
    // Stops the output thread at once, discards what the device holds and
    // counts from 0 again; start() then runs it afresh (a seek).
    void discardAndReset();

private:
    AlsaPcmSink() = default;
    void run();
    void publishPosition();
    int64_t writeConverted(int frames);
    int64_t writeToDevice(const void* frames, int count);
    bool completeHeldBackPeriod();
    void pauseDevice();
    void takeBackUnheard(int64_t unheard);
    int64_t rewindAfter(int64_t rendered, bool orLater);
    // Whether the silence last written (after the source went idle) was
    // taken back, or none was written; false when it is heard already, or
    // less than `marginFrames` of the source's frames lie before it.
    bool takeBackTrailingPadding(int64_t marginFrames = 0);
    // Before frames that are to join the source's last ones are rendered:
    // whether they still can, the silence written after those taken back.
    bool canStillFollowTheEnd();
    bool resumeDevice();
    bool writeHeldFrames();

    // Silence the sink wrote, where it lies among the frames written.
    struct Padding {
        int64_t deviceFrame = 0;
        int64_t frames = 0;
        int64_t rendered = 0; // the source's frames written before it
    };
    static constexpr int kMaxPendingPaddings = 8;

    std::unique_ptr<AlsaPcmDevice> m_device;
    AlsaPcmRenderSource* m_source = nullptr;
    AlsaPcmDevice::Request m_request;
    Format m_format;
    int64_t m_periodFrames = 0;
    std::vector<float> m_floatBuffer;
    std::vector<int32_t> m_intBuffer;

    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_drainOnStop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int64_t> m_takeBackAfter{-1}; // -1: none asked
    std::atomic<bool> m_takeBackOrLater{false};
    std::atomic<int64_t> m_rendered{0};
    std::atomic<int64_t> m_played{0};
    std::atomic<int64_t> m_silenceAfter{-1};

    // Output thread only.
    int64_t m_deviceWritten = 0;     // frames written, silence included
    int64_t m_paddingHeard = 0;      // silence frames already played
    std::array<Padding, kMaxPendingPaddings> m_paddings{};
    int m_pendingPaddings = 0;       // not yet wholly played, in order
    // The last frames written, as written, at device frame n % capacity;
    // sized once at open for what the device can hold (for a source that
    // does not render again after a pause).
    std::vector<uint8_t> m_history;
    int64_t m_historyFrames = 0;
    int m_bytesPerFrame = 0;
    int64_t m_heldFrames = 0;        // let go of at a pause, to be written again on resume
};

} // namespace vesk::alsa
