#include "VeskPlaybackRenderer.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {
// Room for what the render thread lets go of between two collections.
constexpr size_t kRetiredCapacity = 1024;
} // namespace

VeskPlaybackRenderer::VeskPlaybackRenderer()
    : m_retiredStreams(kRetiredCapacity)
    , m_retiredTaps(kRetiredCapacity)
{
}

VeskPlaybackRenderer::~VeskPlaybackRenderer()
{
    resetAll();
    delete m_incomingOutputTap.exchange(nullptr);
    delete m_outputTap;
}

VeskRenderStream* VeskPlaybackRenderer::clearMarker()
{
    static char marker;
    return reinterpret_cast<VeskRenderStream*>(&marker);
}

void VeskPlaybackRenderer::configure(int sampleRate, int channels, int maxFramesPerRender,
    int64_t maxFramesTakenBack)
{
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_maxFrames = maxFramesPerRender;
    m_keptCapacity = std::max<int64_t>(0, maxFramesTakenBack);
    m_kept.assign(size_t(m_keptCapacity) * size_t(std::max(channels, 0)), 0.0f);
    m_keptEnd = m_keptNext = 0;
    // A new output starts from silence: nothing to move the gain from.
    m_gain.setAtOnce(m_volume.load(std::memory_order_relaxed));
    m_itemGain.setAtOnce(1.0);
}

void VeskPlaybackRenderer::fadeIn(int steps, double stepSeconds)
{
    const uint64_t stepCount = uint64_t(std::clamp(steps, 0, 0xff));
    const uint64_t micros = std::isfinite(stepSeconds)
        ? uint64_t(std::clamp<double>(std::lround(stepSeconds * 1e6), 0, 0xffffff))
        : 0;
    const uint64_t request = (uint64_t(++m_fadeRequestSerial) << 32) | (stepCount << 24) | micros;
    m_fadeRequest.store(request, std::memory_order_release);
}

void VeskPlaybackRenderer::takeFadeRequest(bool followsNothing) noexcept
{
    const uint64_t request = m_fadeRequest.load(std::memory_order_acquire);
    const uint32_t serial = uint32_t(request >> 32);
    if (serial == m_fadeSeen)
        return;
    m_fadeSeen = serial;
    const int steps = int((request >> 24) & 0xff);
    const int64_t micros = int64_t(request & 0xffffff);
    // Only music that starts from silence here fades in: frames that go on
    // from the ones before without a break were never interrupted.
    if (steps > 0 && micros > 0 && followsNothing) {
        m_fadeSteps = steps;
        m_fadeStepFrames = std::max(1, int((micros * m_sampleRate + 500000) / 1000000));
        m_fadeStep = 1;
        m_fadeIntoStep = 0;
    } else {
        m_fadeStep = 0;
    }
}

double VeskPlaybackRenderer::fadeFactor() const noexcept
{
    return m_fadeStep > 0 ? double(m_fadeStep) / m_fadeSteps : 1.0;
}

void VeskPlaybackRenderer::markLevel(int frame, const VeskItemRenderState& item, bool atOnce) noexcept
{
    LevelMark mark{frame, item.gain.load(std::memory_order_relaxed), atOnce};
    if (m_levelMarkCount > 0 && m_levelMarks[m_levelMarkCount - 1].frame == frame)
        m_levelMarks[m_levelMarkCount - 1] = mark;
    else if (m_levelMarkCount < kMaxLevelMarks)
        m_levelMarks[m_levelMarkCount++] = mark;
    else
        m_levelMarks[kMaxLevelMarks - 1] = mark;
}

void VeskPlaybackRenderer::replaceCurrent(std::shared_ptr<VeskRenderStream> stream)
{
    VeskRenderStream* raw = stream ? stream.get() : clearMarker();
    if (stream)
        m_handed.push_back(std::move(stream));
    VeskRenderStream* unseen = m_incomingCurrent.exchange(raw, std::memory_order_acq_rel);
    if (unseen && unseen != clearMarker())
        std::erase_if(m_handed, [unseen](const auto& s) { return s.get() == unseen; });
}

bool VeskPlaybackRenderer::replaceNext(std::shared_ptr<VeskRenderStream> stream)
{
    VeskRenderStream* raw = stream.get();
    if (stream)
        m_handed.push_back(std::move(stream));
    VeskRenderStream* unseen = m_incomingNext.exchange(raw, std::memory_order_acq_rel);
    if (unseen)
        std::erase_if(m_handed, [unseen](const auto& s) { return s.get() == unseen; });
    return unseen != nullptr;
}

void VeskPlaybackRenderer::promoteNext()
{
    // Whoever takes the stream out of the next mailbox first owns it: the
    // render thread (it is playing) or this thread (it waits as current).
    VeskRenderStream* waiting = m_incomingNext.exchange(nullptr, std::memory_order_acq_rel);
    if (!waiting)
        return;
    VeskRenderStream* unseen = m_incomingCurrent.exchange(waiting, std::memory_order_acq_rel);
    if (unseen && unseen != clearMarker())
        std::erase_if(m_handed, [unseen](const auto& s) { return s.get() == unseen; });
}

void VeskPlaybackRenderer::replaceTap(VeskItemRenderState& item, std::shared_ptr<VeskAudioTap> tap)
{
    auto* box = new VeskTapBox{std::move(tap), false};
    delete item.pendingTap.exchange(box, std::memory_order_acq_rel);
}

void VeskPlaybackRenderer::replaceOutputTap(std::shared_ptr<VeskAudioTap> tap)
{
    auto* box = new VeskTapBox{std::move(tap), false};
    delete m_incomingOutputTap.exchange(box, std::memory_order_acq_rel);
}

void VeskPlaybackRenderer::applyOutputTap() noexcept
{
    if (VeskTapBox* incoming = m_incomingOutputTap.exchange(nullptr, std::memory_order_acq_rel)) {
        if (VeskTapBox* old = m_outputTap) {
            if (old->prepared && old->tap)
                old->tap->unprepare();
            old->prepared = false;
            retire(old);
        }
        m_outputTap = incoming;
    }
    VeskTapBox* box = m_outputTap;
    if (box && box->tap && !box->prepared) {
        box->tap->prepare(VeskAudioFormat{double(m_sampleRate), m_channels, VeskSampleFormat::Float32}, m_maxFrames);
        box->prepared = true;
    }
}

void VeskPlaybackRenderer::collectRetired()
{
    VeskRenderStream* stream = nullptr;
    while (m_retiredStreams.pop(stream)) {
        stream->abandoned.store(true, std::memory_order_release);
        std::erase_if(m_handed, [stream](const auto& s) { return s.get() == stream; });
    }
    VeskTapBox* box = nullptr;
    while (m_retiredTaps.pop(box))
        delete box;
}

void VeskPlaybackRenderer::resetAll()
{
    collectRetired();
    if (m_current)
        leaveItem(*m_current->item);
    collectRetired();
    m_current = nullptr;
    // The output tap stays; it is prepared again for the next output format.
    if (m_outputTap && m_outputTap->prepared && m_outputTap->tap)
        m_outputTap->tap->unprepare();
    if (m_outputTap)
        m_outputTap->prepared = false;
    m_incomingCurrent.store(nullptr);
    m_incomingNext.store(nullptr);
    for (const auto& stream : m_handed)
        stream->abandoned.store(true, std::memory_order_release);
    m_handed.clear();
    m_sinkFrame = 0;
    m_currentEnded = false;
    m_joinLost.store(false);
    m_nothingSinceSilence = true;
    // A new output counts from 0: nothing is left to render again.
    m_awaitingAnswer = false;
    m_framesTakenBack = 0;
    m_keptEnd = m_keptNext = 0;
    m_takeBacksAnswered.store(m_takeBacks.load());
    m_nextHeld.store(false);
    m_lastTakenBack.store(0);
}

bool VeskPlaybackRenderer::holds(const VeskRenderStream* stream) const
{
    return std::any_of(m_handed.begin(), m_handed.end(), [stream](const auto& s) { return s.get() == stream; });
}

void VeskPlaybackRenderer::retire(VeskRenderStream* stream) noexcept
{
    // A full queue (the main thread stalled for long) keeps the stream alive
    // in m_handed until the next reset: a small leak, never a crash.
    m_retiredStreams.push(stream);
}

void VeskPlaybackRenderer::retire(VeskTapBox* box) noexcept
{
    m_retiredTaps.push(box);
}

void VeskPlaybackRenderer::applyTap(VeskItemRenderState& item) noexcept
{
    if (VeskTapBox* incoming = item.pendingTap.exchange(nullptr, std::memory_order_acq_rel)) {
        if (VeskTapBox* old = item.activeTap) {
            if (old->prepared && old->tap)
                old->tap->unprepare();
            old->prepared = false;
            retire(old);
        }
        item.activeTap = incoming;
    }
    VeskTapBox* box = item.activeTap;
    if (box && box->tap && !box->prepared) {
        box->tap->prepare(VeskAudioFormat{double(m_sampleRate), m_channels, VeskSampleFormat::Float32}, m_maxFrames);
        box->prepared = true;
    }
}

// The item stops playing here (its end, another item, a reset): its tap is
// unprepared but stays attached, to be prepared again if the item plays on.
void VeskPlaybackRenderer::leaveItem(VeskItemRenderState& item) noexcept
{
    if (VeskTapBox* box = item.activeTap) {
        if (box->prepared && box->tap)
            box->tap->unprepare();
        box->prepared = false;
    }
}

void VeskPlaybackRenderer::enter(VeskRenderStream* stream, int64_t sinkFrame) noexcept
{
    m_current = stream;
    m_framesTakenBack = 0;
    m_keptEnd = m_keptNext = 0;
    stream->item->starved.store(false, std::memory_order_relaxed);
    // A new run has no end yet, whatever a take-back decided about the run
    // before it; cleared before the run is published as entered.
    stream->item->endSinkFrame.store(-1, std::memory_order_relaxed);
    stream->item->publishStart(sinkFrame, stream->startSeconds);
    stream->item->enteredSerial.store(stream->serial, std::memory_order_release);
}

void VeskPlaybackRenderer::takeBack(int64_t frames) noexcept
{
    m_sinkFrame -= frames;
    // The current stream's frames among them are rendered again from what
    // was kept, unless the main thread hands a stream in its place; older
    // ones (another item's, or no longer kept) cannot be.
    const int64_t oldestKept = std::max<int64_t>(0, m_keptEnd - m_keptCapacity);
    const int64_t again = m_current ? std::clamp<int64_t>(m_keptNext - oldestKept, 0, frames) : 0;
    m_keptNext -= again;
    m_framesTakenBack += frames - again;
    m_awaitingAnswer = true;
    m_takeBacks.fetch_add(1, std::memory_order_acq_rel);
}

void VeskPlaybackRenderer::takeBackAfter(int64_t frames) noexcept
{
    // Whatever was rendered after the current stream's end (the start of the
    // stream that was next then) was taken back: the stream that is next now
    // begins at that end. The frames before it stay where they are. A stream
    // begun before that point was cut short there (its end moved before what
    // had been rendered of it): its item ends where the take-back landed.
    m_sinkFrame -= frames;
    if (frames > 0) {
        if (m_current) {
            VeskItemRenderState& item = *m_current->item;
            if (item.readStart().sinkFrame < m_sinkFrame)
                item.endSinkFrame.store(m_sinkFrame, std::memory_order_release);
            leaveItem(*m_current->item);
            retire(m_current);
            m_current = nullptr;
        }
        m_currentEnded = true;
        m_keptEnd = m_keptNext = 0;
        m_framesTakenBack = 0;
    }
    m_lastTakenBack.store(frames, std::memory_order_release);
    m_nextHeld.store(false, std::memory_order_release);
}

VeskRenderStream* VeskPlaybackRenderer::takeIncomingNext() noexcept
{
    if (m_nextHeld.load(std::memory_order_acquire))
        return nullptr;
    return m_incomingNext.exchange(nullptr, std::memory_order_acq_rel);
}

bool VeskPlaybackRenderer::isIdle() const noexcept
{
    // A take-back about to be answered decides what follows.
    if (m_nextHeld.load(std::memory_order_acquire))
        return false;
    // The main thread is about to hand what is rendered again.
    if (m_current || m_awaitingAnswer)
        return false;
    VeskRenderStream* incoming = m_incomingCurrent.load(std::memory_order_acquire);
    if (incoming && incoming != clearMarker())
        return false;
    return !(m_currentEnded && !m_joinLost.load(std::memory_order_relaxed)
        && m_incomingNext.load(std::memory_order_acquire));
}

bool VeskPlaybackRenderer::followsItsEndNext() const noexcept
{
    return !m_current && m_currentEnded && !m_awaitingAnswer && !m_joinLost.load(std::memory_order_relaxed)
        && !m_nextHeld.load(std::memory_order_acquire) && m_incomingNext.load(std::memory_order_acquire)
        && !m_incomingCurrent.load(std::memory_order_acquire);
}

void VeskPlaybackRenderer::tooLateToFollowTheEnd() noexcept
{
    if (!m_current && m_currentEnded)
        m_joinLost.store(true, std::memory_order_release);
}

int VeskPlaybackRenderer::render(float* out, int frames) noexcept
{
    // Frames after a time with no stream (the start, a load, the end of the
    // last item), of a stream put in place of the one before (a seek or a
    // new item while paused) or after a pause took back what was unheard
    // follow nothing the volume could move on from.
    bool followsNothing = m_current == nullptr;
    // Read before the mailbox: a stream handed before the answer is seen
    // with it, never the answer without the stream.
    const bool answered = m_awaitingAnswer
        && m_takeBacksAnswered.load(std::memory_order_acquire) == m_takeBacks.load(std::memory_order_relaxed);
    // A stream handed in place of the current one while a take-back is on
    // its way (a seek as the output holds what follows the end) waits for
    // it: it begins where the take-back leaves the output, not after what
    // is about to be taken back.
    const bool held = m_nextHeld.load(std::memory_order_acquire);
    if (VeskRenderStream* incoming = held ? nullptr : m_incomingCurrent.exchange(nullptr, std::memory_order_acq_rel)) {
        followsNothing = true;
        m_awaitingAnswer = false;
        m_framesTakenBack = 0;
        VeskRenderStream* replacement = incoming == clearMarker() ? nullptr : incoming;
        if (m_current) {
            if (!replacement || replacement->item != m_current->item)
                leaveItem(*m_current->item);
            retire(m_current);
            m_current = nullptr;
        }
        m_currentEnded = false;
        m_joinLost.store(false, std::memory_order_release);
        if (replacement)
            enter(replacement, m_sinkFrame);
    }

    if (m_awaitingAnswer) {
        if (!answered || held)
            return 0;
        // Told to go on with the stream it has: the frames taken back are
        // rendered again from what was kept of them; any it no longer had
        // are skipped, and the stream's later frames keep their item times.
        if (m_current) {
            const VeskItemRenderState::Start start = m_current->item->readStart();
            m_current->item->publishStart(start.sinkFrame - m_framesTakenBack, start.seconds);
        }
        m_awaitingAnswer = false;
        m_framesTakenBack = 0;
        followsNothing = true;
    }

    // A next stream handed after the current one had already ended.
    if (!m_current && m_currentEnded && !m_joinLost.load(std::memory_order_relaxed)) {
        if (VeskRenderStream* next = takeIncomingNext())
            enter(next, m_sinkFrame);
    }

    // Frames that follow a buffer that rendered nothing after silence
    // follow that silence as well.
    followsNothing = followsNothing || m_nothingSinceSilence;
    m_levelMarkCount = 0;
    if (m_current)
        markLevel(0, *m_current->item, followsNothing);

    int done = 0;
    while (done < frames && m_current) {
        VeskItemRenderState& item = *m_current->item;
        applyTap(item);
        const size_t channels = size_t(m_channels);
        if (m_keptNext < m_keptEnd) {
            // Taken back at a pause: the same decoded frames once more, through
            // the taps and the volume as they are now.
            const int64_t slot = m_keptNext % m_keptCapacity;
            const int64_t run = std::min({m_keptEnd - m_keptNext, m_keptCapacity - slot, int64_t(frames - done)});
            float* to = out + size_t(done) * channels;
            std::copy_n(m_kept.data() + size_t(slot) * channels, size_t(run) * channels, to);
            if (item.activeTap && item.activeTap->prepared)
                item.activeTap->tap->process(to, int(run));
            m_keptNext += run;
            done += int(run);
            continue;
        }
        // A run finished at an end that has since moved later is not over:
        // its producer reads on (failed runs are over either way).
        const bool finished = m_current->finished.load(std::memory_order_acquire)
            && (m_current->failed.load(std::memory_order_relaxed)
                || m_current->finishedEndGeneration.load(std::memory_order_relaxed)
                    >= m_current->requiredEndGeneration.load(std::memory_order_acquire));
        const int64_t allowed = m_current->frameLimit.load(std::memory_order_acquire) - m_current->consumedFrames;
        const size_t wanted = size_t(std::clamp<int64_t>(allowed, 0, frames - done));
        const size_t got = m_current->samples.read(out + size_t(done) * channels, wanted * channels) / channels;
        m_current->consumedFrames += int64_t(got);
        keep(out + size_t(done) * channels, int64_t(got));
        if (got > 0) {
            if (item.activeTap && item.activeTap->prepared)
                item.activeTap->tap->process(out + size_t(done) * channels, int(got));
            done += int(got);
            if (item.starved.load(std::memory_order_relaxed))
                item.starved.store(false, std::memory_order_relaxed);
            continue;
        }
        if (!finished && allowed > 0) {
            if (!item.starved.load(std::memory_order_relaxed))
                item.starved.store(true, std::memory_order_relaxed);
            break;
        }
        // Rendered past an end moved earlier, with what follows held: the
        // take-back on its way decides where the stream ends.
        if (allowed < 0 && m_nextHeld.load(std::memory_order_acquire))
            break;
        // The current stream has ended: the item's last frame is at this point.
        item.endSinkFrame.store(m_sinkFrame + done, std::memory_order_release);
        leaveItem(item);
        retire(m_current);
        m_current = nullptr;
        m_currentEnded = true;
        if (VeskRenderStream* next = takeIncomingNext()) {
            enter(next, m_sinkFrame + done);
            // The next item's first frame is heard at its own level.
            markLevel(done, *next->item, true);
        }
    }

    applyOutputTap();
    if (done > 0 && m_outputTap && m_outputTap->prepared)
        m_outputTap->tap->process(out, done);

    m_nothingSinceSilence = followsNothing && done == 0;
    if (done > 0)
        takeFadeRequest(followsNothing);
    applyVolume(out, done, followsNothing);
    m_sinkFrame += done;
    return done;
}

void VeskPlaybackRenderer::keep(const float* frames, int64_t count) noexcept
{
    if (m_keptCapacity <= 0)
        return;
    const size_t channels = size_t(m_channels);
    // Only the last m_keptCapacity frames can be taken back.
    const int64_t skip = std::max<int64_t>(0, count - m_keptCapacity);
    for (int64_t written = skip; written < count;) {
        const int64_t slot = (m_keptEnd + written) % m_keptCapacity;
        const int64_t run = std::min(count - written, m_keptCapacity - slot);
        std::copy_n(frames + size_t(written) * channels, size_t(run) * channels, m_kept.data() + size_t(slot) * channels);
        written += run;
    }
    m_keptEnd += count;
    m_keptNext = m_keptEnd;
}

void VeskPlaybackRenderer::applyVolume(float* out, int frames, bool followsNothing) noexcept
{
    const double volume = m_volume.load(std::memory_order_relaxed);
    const int ramp = smoothRampFrames(m_sampleRate);
    if (followsNothing) {
        m_gain.setAtOnce(volume * fadeFactor());
    } else {
        m_gain.moveTo(volume * fadeFactor(), ramp);
    }
    const size_t channels = size_t(m_channels);
    int mark = 0;
    for (int frame = 0; frame < frames;) {
        while (mark < m_levelMarkCount && m_levelMarks[mark].frame <= frame) {
            const LevelMark& level = m_levelMarks[mark++];
            if (level.atOnce)
                m_itemGain.setAtOnce(level.gain);
            else
                m_itemGain.moveTo(level.gain, ramp);
        }
        if (m_fadeStep > 0 && m_fadeIntoStep >= m_fadeStepFrames) {
            m_fadeIntoStep = 0;
            if (++m_fadeStep > m_fadeSteps)
                m_fadeStep = 0;
            m_gain.moveTo(volume * fadeFactor(), ramp);
        }
        int end = frames;
        if (mark < m_levelMarkCount)
            end = std::min(end, m_levelMarks[mark].frame);
        if (m_fadeStep > 0)
            end = std::min(end, frame + (m_fadeStepFrames - m_fadeIntoStep));
        float* run = out + size_t(frame) * channels;
        const int length = end - frame;
        if (!m_gain.isMoving() && !m_itemGain.isMoving()) {
            // What is heard is never above full scale, however the volume
            // and the item's level multiply.
            const float gain = float(std::min(1.0, m_gain.value() * m_itemGain.value()));
            if (gain != 1.0f) {
                const size_t count = size_t(length) * channels;
                for (size_t i = 0; i < count; ++i)
                    run[i] *= gain;
            }
        } else {
            for (int f = 0; f < length; ++f) {
                const float gain = float(std::min(1.0, m_gain.step() * m_itemGain.step()));
                float* at = run + size_t(f) * channels;
                for (size_t c = 0; c < channels; ++c)
                    at[c] *= gain;
            }
        }
        if (m_fadeStep > 0)
            m_fadeIntoStep += length;
        frame = end;
    }
}

} // namespace vesk
