#include "AlsaPcmSink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace vesk::alsa {

namespace {

// How long the output thread waits before asking a source that had nothing.
constexpr auto kIdleWait = std::chrono::milliseconds(2);
constexpr auto kPausedWait = std::chrono::milliseconds(5);
// How long the output thread waits for room in a full device before it
// looks again at what it was asked meanwhile (a pause, a take-back).
constexpr int kRoomWaitMs = 2;
template <typename Int>
Int toInteger(float value, double scale)
{
    const double scaled = std::nearbyint(double(std::clamp(value, -1.0f, 1.0f)) * scale);
    return Int(std::clamp(scaled, -scale, scale - 1));
}

} // namespace

VeskResult<std::unique_ptr<AlsaPcmSink>> AlsaPcmSink::open(const AlsaPcmDevice::Request& request,
    AlsaPcmRenderSource* source)
{
    auto device = AlsaPcmDevice::open(request);
    if (!device.ok())
        return device.error();
    std::unique_ptr<AlsaPcmSink> sink(new AlsaPcmSink);
    sink->m_device = std::move(*device);
    sink->m_source = source;
    sink->m_request = request;
    const auto& negotiated = sink->m_device->negotiated();
    sink->m_format = {negotiated.sampleRate, negotiated.channels};
    sink->m_periodFrames = negotiated.periodFrames;
    sink->m_floatBuffer.assign(size_t(negotiated.periodFrames) * negotiated.channels, 0.0f);
    if (negotiated.sampleFormat != AlsaPcmDevice::SampleFormat::Float32)
        sink->m_intBuffer.assign(size_t(negotiated.periodFrames) * negotiated.channels, 0);
    // A device reports as unplayed at most its buffer, and a part of a
    // period a converter in front of it keeps.
    sink->m_bytesPerFrame = negotiated.channels * AlsaPcmDevice::bytesPerSample(negotiated.sampleFormat);
    if (!source->rendersAgainAfterPause()) {
        sink->m_historyFrames = negotiated.bufferFrames + negotiated.periodFrames;
        sink->m_history.assign(size_t(sink->m_historyFrames) * size_t(sink->m_bytesPerFrame), 0);
    }
    return sink;
}

AlsaPcmSink::~AlsaPcmSink()
{
    stop();
}

void AlsaPcmSink::start()
{
    if (m_thread.joinable() || m_stopRequested.load())
        return;
    m_thread = std::thread([this] { run(); });
}

void AlsaPcmSink::setPaused(bool paused)
{
    m_paused.store(paused, std::memory_order_release);
}

void AlsaPcmSink::drainAndStop()
{
    m_drainOnStop.store(true);
    stop();
}

void AlsaPcmSink::stop()
{
    m_stopRequested.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void AlsaPcmSink::discardAndReset()
{
    stop();
    m_thread = std::thread();
    m_stopRequested.store(false);
    m_drainOnStop.store(false);
    m_paused.store(false);
    // A take-back asked and not done is answered: there is nothing left to
    // take back.
    if (m_takeBackAfter.exchange(-1) >= 0)
        m_source->takeBackAfter(0);
    m_heldFrames = 0;
    m_rendered.store(0);
    m_played.store(0);
    m_silenceAfter.store(-1);
    m_deviceWritten = 0;
    m_paddingHeard = 0;
    m_pendingPaddings = 0;
}

void AlsaPcmSink::publishPosition()
{
    const int64_t rendered = m_rendered.load(std::memory_order_relaxed);
    const int64_t devicePlayed = std::max<int64_t>(0, m_deviceWritten - m_device->delayFrames());
    // Silence the sink added is no frame of the source's.
    int64_t silence = m_paddingHeard;
    int kept = 0;
    for (int i = 0; i < m_pendingPaddings; ++i) {
        const Padding padding = m_paddings[size_t(i)];
        if (devicePlayed >= padding.deviceFrame + padding.frames) {
            m_paddingHeard += padding.frames;
            silence += padding.frames;
            continue;
        }
        if (devicePlayed > padding.deviceFrame)
            silence += devicePlayed - padding.deviceFrame;
        m_paddings[size_t(kept++)] = padding;
    }
    m_pendingPaddings = kept;
    m_played.store(std::clamp<int64_t>(devicePlayed - silence, 0, rendered), std::memory_order_release);
}

bool AlsaPcmSink::completeHeldBackPeriod()
{
    // Once the device has played what it holds, silence follows the source's
    // last frame. A device that takes frames at once holds nothing: no one
    // hears a gap there.
    if (m_device->delayFrames() > 0)
        m_silenceAfter.store(m_rendered.load(std::memory_order_relaxed), std::memory_order_release);
    // Frames short of a whole period may be held back by a rate converter
    // for good. While the device still plays more than that, completing the
    // period now lets them follow without a break.
    const int64_t missing = m_device->framesToCompletePeriod();
    if (missing <= 0 || missing > m_periodFrames || m_pendingPaddings == kMaxPendingPaddings)
        return true;
    const int64_t held = m_device->delayFrames();
    if (held <= 0 || held > 2 * m_periodFrames)
        return true;
    std::fill_n(m_floatBuffer.begin(), size_t(missing) * size_t(m_format.channels), 0.0f);
    if (writeConverted(int(missing)) < 0)
        return false;
    m_paddings[size_t(m_pendingPaddings++)] = Padding{m_deviceWritten, missing, m_rendered.load(std::memory_order_relaxed)};
    m_deviceWritten += missing;
    return true;
}

int64_t AlsaPcmSink::writeToDevice(const void* frames, int count)
{
    // Kept as written, so that frames a pause lets go of can be written again.
    const auto* bytes = static_cast<const uint8_t*>(frames);
    int64_t copied = std::max<int64_t>(0, count - m_historyFrames);
    while (m_historyFrames > 0 && copied < count) {
        const int64_t slot = (m_deviceWritten + copied) % m_historyFrames;
        const int64_t run = std::min(count - copied, m_historyFrames - slot);
        std::memcpy(m_history.data() + slot * m_bytesPerFrame, bytes + copied * m_bytesPerFrame,
            size_t(run) * size_t(m_bytesPerFrame));
        copied += run;
    }
    return m_device->write(frames, count);
}

int64_t AlsaPcmSink::writeConverted(int frames)
{
    const auto format = m_device->negotiated().sampleFormat;
    const size_t samples = size_t(frames) * m_format.channels;
    if (format == AlsaPcmDevice::SampleFormat::Float32)
        return writeToDevice(m_floatBuffer.data(), frames);
    if (format == AlsaPcmDevice::SampleFormat::Int32) {
        for (size_t i = 0; i < samples; ++i)
            m_intBuffer[i] = toInteger<int32_t>(m_floatBuffer[i], 2147483648.0);
        return writeToDevice(m_intBuffer.data(), frames);
    }
    if (format == AlsaPcmDevice::SampleFormat::Int24Packed) {
        auto* bytes = reinterpret_cast<uint8_t*>(m_intBuffer.data());
        for (size_t i = 0; i < samples; ++i) {
            const auto value = uint32_t(toInteger<int32_t>(m_floatBuffer[i], 8388608.0));
            bytes[3 * i] = uint8_t(value);
            bytes[3 * i + 1] = uint8_t(value >> 8);
            bytes[3 * i + 2] = uint8_t(value >> 16);
        }
        return writeToDevice(bytes, frames);
    }
    auto* shorts = reinterpret_cast<int16_t*>(m_intBuffer.data());
    for (size_t i = 0; i < samples; ++i)
        shorts[i] = toInteger<int16_t>(m_floatBuffer[i], 32768.0);
    return writeToDevice(shorts, frames);
}

void AlsaPcmSink::pauseDevice()
{
    if (m_source->rendersAgainAfterPause()) {
        takeBackUnheard(std::clamp<int64_t>(m_device->dropUnplayed(), 0, m_deviceWritten));
        return;
    }
    // A device that cannot pause has let go of what it had not played: the
    // count goes back to the last frame heard, and those frames wait to be
    // written again. Any the history no longer holds count as played.
    const int64_t dropped = m_device->setPaused(true);
    m_heldFrames = std::clamp<int64_t>(dropped, 0, std::min(m_historyFrames, m_deviceWritten));
    m_deviceWritten -= m_heldFrames;
}

void AlsaPcmSink::takeBackUnheard(int64_t unheard)
{
    // The device's count goes back to the last frame heard. Silence the sink
    // added among the frames let go of is no frame of the source's: the
    // paddings lying there go, one cut by that point keeps its heard part.
    const int64_t heard = m_deviceWritten - unheard;
    int64_t silence = 0;
    int kept = 0;
    for (int i = 0; i < m_pendingPaddings; ++i) {
        Padding padding = m_paddings[size_t(i)];
        const int64_t end = padding.deviceFrame + padding.frames;
        silence += std::max<int64_t>(0, end - std::max(padding.deviceFrame, heard));
        if (padding.deviceFrame >= heard)
            continue;
        padding.frames = std::min(end, heard) - padding.deviceFrame;
        m_paddings[size_t(kept++)] = padding;
    }
    m_pendingPaddings = kept;
    m_deviceWritten = heard;
    m_silenceAfter.store(-1, std::memory_order_release);
    const int64_t frames = std::min(unheard - silence, m_rendered.load(std::memory_order_relaxed));
    m_rendered.fetch_sub(frames, std::memory_order_acq_rel);
    // The heard position is published before the source learns of it: the
    // owner reads it to know where to render from again.
    publishPosition();
    if (frames > 0)
        m_source->takeBack(frames);
}

bool AlsaPcmSink::takeBackTrailingPadding(int64_t marginFrames)
{
    // Silence written after the source went idle and still wholly unheard
    // when it renders again (what follows came late, or changed): taken
    // back, so that the new frames follow the last ones without a gap. The
    // frames they follow complete the period as the silence did.
    if (m_pendingPaddings == 0)
        return true;
    const Padding last = m_paddings[size_t(m_pendingPaddings - 1)];
    if (last.deviceFrame + last.frames != m_deviceWritten || last.rendered != m_rendered.load(std::memory_order_relaxed))
        return true;
    if (m_device->delayFrames() < last.frames + marginFrames || !m_device->rewind(last.frames))
        return false;
    --m_pendingPaddings;
    m_deviceWritten -= last.frames;
    return true;
}

int64_t AlsaPcmSink::rewindAfter(int64_t rendered, bool orLater)
{
    // Only what lies after frame `rendered`: the source's frames and the
    // silence written there, all still unheard, taken back in one step.
    const int64_t renderedNow = m_rendered.load(std::memory_order_relaxed);
    if (rendered >= renderedNow)
        return 0;
    const auto silenceFrom = [this](int64_t point) {
        int64_t frames = 0;
        for (int i = 0; i < m_pendingPaddings; ++i) {
            if (m_paddings[size_t(i)].rendered >= point)
                frames += m_paddings[size_t(i)].frames;
        }
        return frames;
    };
    int64_t silence = silenceFrom(rendered);
    if (orLater) {
        // The point moves on to what can still be given up in time, the
        // silence written after the source's frames (it went idle) with it.
        const int64_t margin = int64_t(m_format.sampleRate) * kCutMarginMs / 1000;
        const int64_t room = std::min(m_device->rewindableFrames(), m_device->delayFrames()) - margin;
        for (int pass = 0; pass < 2 && renderedNow - rendered + silence > room; ++pass) {
            rendered = std::max(rendered, renderedNow - std::max<int64_t>(0, room - silence));
            silence = silenceFrom(rendered);
        }
        if (rendered >= renderedNow)
            return 0;
    }
    const int64_t frames = renderedNow - rendered + silence;
    if (frames > m_device->delayFrames() || !m_device->rewind(frames))
        return 0;
    int kept = 0;
    for (int i = 0; i < m_pendingPaddings; ++i) {
        if (m_paddings[size_t(i)].rendered < rendered)
            m_paddings[size_t(kept++)] = m_paddings[size_t(i)];
    }
    m_pendingPaddings = kept;
    m_deviceWritten -= frames;
    m_silenceAfter.store(-1, std::memory_order_release);
    m_rendered.store(rendered, std::memory_order_release);
    return renderedNow - rendered;
}

bool AlsaPcmSink::canStillFollowTheEnd()
{
    const int64_t margin = int64_t(m_format.sampleRate) * kCutMarginMs / 1000;
    if (!takeBackTrailingPadding(margin))
        return false;
    // With no silence of the sink's own there, a device that plays in real
    // time and has (all but) run out of the source's frames is heard going
    // silent after the last of them.
    return m_silenceAfter.load(std::memory_order_relaxed) != m_rendered.load(std::memory_order_relaxed)
        || m_device->delayFrames() >= margin;
}

bool AlsaPcmSink::writeHeldFrames()
{
    while (m_heldFrames > 0) {
        const int64_t slot = m_deviceWritten % m_historyFrames;
        const int64_t run = std::min(m_heldFrames, m_historyFrames - slot);
        const int64_t written = m_device->write(m_history.data() + slot * m_bytesPerFrame, run);
        if (written < 0)
            return false;
        m_deviceWritten += written;
        m_heldFrames -= written;
    }
    return true;
}

bool AlsaPcmSink::resumeDevice()
{
    m_device->setPaused(false);
    return writeHeldFrames();
}

void AlsaPcmSink::run()
{
    bool pausedNow = false;
    while (!m_stopRequested.load(std::memory_order_acquire)) {
        const bool wantPaused = m_paused.load(std::memory_order_acquire);
        if (wantPaused && !pausedNow) {
            pauseDevice();
            pausedNow = true;
            publishPosition();
        }
        if (!wantPaused && pausedNow) {
            if (!resumeDevice()) {
                m_failed.store(true, std::memory_order_release);
                break;
            }
            pausedNow = false;
            publishPosition();
        }
        const int64_t takeBackAfter = m_takeBackAfter.exchange(-1, std::memory_order_acq_rel);
        if (takeBackAfter >= 0) {
            const bool orLater = m_takeBackOrLater.load(std::memory_order_relaxed);
            const int64_t frames = !pausedNow && m_source->rendersAgainAfterPause()
                ? rewindAfter(takeBackAfter, orLater)
                : 0;
            m_source->takeBackAfter(frames);
            publishPosition();
        }
        if (pausedNow) {
            std::this_thread::sleep_for(kPausedWait);
            continue;
        }
        // Rendered once the device has room for it, waited for in short
        // steps: a take-back asked meanwhile is done at once rather than
        // after a write that blocks for up to a period, by when the frames
        // it is about may have been heard.
        if (!m_device->waitForRoom(m_periodFrames, kRoomWaitMs)) {
            publishPosition();
            continue;
        }
        // What is to join the source's last frames does so only where the
        // silence written after them can still be taken back with time to
        // write it first: otherwise that silence is heard, and anything after
        // it would be heard as a join with a gap in it.
        if (m_source->followsItsEndNext() && !canStillFollowTheEnd())
            m_source->tooLateToFollowTheEnd();
        const int frames = m_source->render(m_floatBuffer.data(), int(m_periodFrames));
        if (frames <= 0) {
            if (m_source->isIdle() && !completeHeldBackPeriod()) {
                m_failed.store(true, std::memory_order_release);
                break;
            }
            m_device->startIfPending();
            publishPosition();
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        takeBackTrailingPadding();
        m_silenceAfter.store(-1, std::memory_order_release);
        m_rendered.fetch_add(frames, std::memory_order_acq_rel);
        if (writeConverted(frames) < 0) {
            m_failed.store(true, std::memory_order_release);
            break;
        }
        m_deviceWritten += frames;
        publishPosition();
    }
    if (m_failed.load())
        return;
    // Draining plays out what a pause kept, as a device paused in hardware does.
    if (m_drainOnStop.load() && writeHeldFrames())
        m_device->drain();
    else
        m_device->discard();
    m_played.store(m_rendered.load());
}

} // namespace vesk::alsa
