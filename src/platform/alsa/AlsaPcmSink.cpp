#include "AlsaPcmSink.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vesk::alsa {

namespace {

// How long the output thread waits before asking a source that had nothing.
constexpr auto kIdleWait = std::chrono::milliseconds(2);
constexpr auto kPausedWait = std::chrono::milliseconds(5);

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
    m_rendered.store(0);
    m_played.store(0);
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
    m_paddings[size_t(m_pendingPaddings++)] = Padding{m_deviceWritten, missing};
    m_deviceWritten += missing;
    return true;
}

int64_t AlsaPcmSink::writeConverted(int frames)
{
    const auto format = m_device->negotiated().sampleFormat;
    const size_t samples = size_t(frames) * m_format.channels;
    if (format == AlsaPcmDevice::SampleFormat::Float32)
        return m_device->write(m_floatBuffer.data(), frames);
    if (format == AlsaPcmDevice::SampleFormat::Int32) {
        for (size_t i = 0; i < samples; ++i)
            m_intBuffer[i] = toInteger<int32_t>(m_floatBuffer[i], 2147483648.0);
        return m_device->write(m_intBuffer.data(), frames);
    }
    if (format == AlsaPcmDevice::SampleFormat::Int24Packed) {
        auto* bytes = reinterpret_cast<uint8_t*>(m_intBuffer.data());
        for (size_t i = 0; i < samples; ++i) {
            const auto value = uint32_t(toInteger<int32_t>(m_floatBuffer[i], 8388608.0));
            bytes[3 * i] = uint8_t(value);
            bytes[3 * i + 1] = uint8_t(value >> 8);
            bytes[3 * i + 2] = uint8_t(value >> 16);
        }
        return m_device->write(bytes, frames);
    }
    auto* shorts = reinterpret_cast<int16_t*>(m_intBuffer.data());
    for (size_t i = 0; i < samples; ++i)
        shorts[i] = toInteger<int16_t>(m_floatBuffer[i], 32768.0);
    return m_device->write(shorts, frames);
}

void AlsaPcmSink::run()
{
    bool pausedNow = false;
    while (!m_stopRequested.load(std::memory_order_acquire)) {
        const bool wantPaused = m_paused.load(std::memory_order_acquire);
        if (wantPaused != pausedNow) {
            m_device->setPaused(wantPaused);
            pausedNow = wantPaused;
            publishPosition();
        }
        if (pausedNow) {
            std::this_thread::sleep_for(kPausedWait);
            continue;
        }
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
    if (m_drainOnStop.load())
        m_device->drain();
    else
        m_device->discard();
    m_played.store(m_rendered.load());
}

} // namespace vesk::alsa
