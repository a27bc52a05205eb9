#include "AlsaPcmDevice.h"

#include "AlsaDeviceError.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace vesk::alsa {

struct AlsaPcmDevice::Handle {
    snd_pcm_t* pcm = nullptr;
    ~Handle()
    {
        if (pcm)
            snd_pcm_close(pcm);
    }
};

namespace {

struct HwParamsFreer {
    void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
struct SwParamsFreer {
    void operator()(snd_pcm_sw_params_t* p) const { snd_pcm_sw_params_free(p); }
};

VeskError deviceError(const QString& device, const QString& what, int status)
{
    return alsaDeviceError(status, device, QStringLiteral("be ") + what);
}

void quietAlsaMessages(const char*, int, const char*, int, const char*, ...) {}

} // namespace

VeskResult<std::unique_ptr<AlsaPcmDevice>> AlsaPcmDevice::open(const Request& request)
{
    // Failures reach the user as our sentences; libasound's own stderr
    // messages would only repeat them. libasound has one handler per process.
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(quietAlsaMessages); });

    std::unique_ptr<AlsaPcmDevice> device(new AlsaPcmDevice);
    device->m_name = request.deviceName.isEmpty() ? QStringLiteral("default") : request.deviceName;
    device->m_handle = std::make_unique<Handle>();
    const QByteArray name = device->m_name.toLocal8Bit();
    // Opened non-blocking, so a device another program holds is an error at
    // once instead of a wait; writes block as usual afterwards.
    int status = snd_pcm_open(&device->m_handle->pcm, name.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (status < 0) {
        device->m_handle->pcm = nullptr;
        return deviceError(device->m_name, QStringLiteral("opened"), status);
    }
    snd_pcm_t* pcm = device->m_handle->pcm;
    snd_pcm_nonblock(pcm, 0);

    snd_pcm_hw_params_t* rawHw = nullptr;
    snd_pcm_hw_params_malloc(&rawHw);
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsFreer> hw(rawHw);
    if ((status = snd_pcm_hw_params_any(pcm, hw.get())) < 0)
        return deviceError(device->m_name, QStringLiteral("configured"), status);
    if ((status = snd_pcm_hw_params_set_access(pcm, hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return deviceError(device->m_name, QStringLiteral("configured for interleaved output"), status);

    Negotiated& n = device->m_negotiated;
    const std::pair<snd_pcm_format_t, SampleFormat> formats[] = {
        {SND_PCM_FORMAT_FLOAT_LE, SampleFormat::Float32},
        {SND_PCM_FORMAT_S32_LE, SampleFormat::Int32},
        {SND_PCM_FORMAT_S16_LE, SampleFormat::Int16},
        {SND_PCM_FORMAT_S24_3LE, SampleFormat::Int24Packed},
    };
    const auto alsaFormatOf = [&formats](SampleFormat ours) {
        for (const auto& [alsaFormat, candidate] : formats) {
            if (candidate == ours)
                return alsaFormat;
        }
        return SND_PCM_FORMAT_UNKNOWN;
    };
    status = -EINVAL;
    if (request.preferredFormat
        && snd_pcm_hw_params_test_format(pcm, hw.get(), alsaFormatOf(*request.preferredFormat)) == 0) {
        status = snd_pcm_hw_params_set_format(pcm, hw.get(), alsaFormatOf(*request.preferredFormat));
        n.sampleFormat = *request.preferredFormat;
    }
    // The packed 24-bit format is used only when asked for.
    for (size_t i = 0; status < 0 && i < 3; ++i) {
        const auto& [alsaFormat, ours] = formats[i];
        if (snd_pcm_hw_params_test_format(pcm, hw.get(), alsaFormat) == 0) {
            status = snd_pcm_hw_params_set_format(pcm, hw.get(), alsaFormat);
            n.sampleFormat = ours;
        }
    }
    if (status < 0)
        return deviceError(device->m_name, QStringLiteral("given a sample format it supports"), status);

    unsigned channels = unsigned(request.channels);
    if ((status = snd_pcm_hw_params_set_channels_near(pcm, hw.get(), &channels)) < 0)
        return deviceError(device->m_name, QStringLiteral("set to %1 channels").arg(request.channels), status);

    // The rate, then the buffer's and the period's lengths, asked in turn
    // until the device takes them. ALSA's plug layer, converting to a rate
    // the device runs at, works out which lengths at the asked rate match
    // the device's own with rounding: a device that takes only some periods
    // (one fixed size, powers of two) may then be left with no match near
    // the lengths asked, in one order or in both, and refuse the whole
    // configuration (-EINVAL), though it plays well at its own rate. So the
    // period is asked before the buffer too, and then the device runs at its
    // own rate, the player converting to it.
    struct Attempt {
        bool converted;   // ALSA converts to the asked rate
        bool periodFirst; // the period's length is asked before the buffer's
    };
    static constexpr Attempt kConverted[] = {{true, false}, {true, true}, {false, true}, {false, false}};
    static constexpr Attempt kExact[] = {{false, false}, {false, true}};
    const std::span<const Attempt> attempts = request.exactRate ? std::span<const Attempt>(kExact)
                                                                : std::span<const Attempt>(kConverted);
    snd_pcm_hw_params_t* rawBase = nullptr;
    snd_pcm_hw_params_malloc(&rawBase);
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsFreer> base(rawBase);
    snd_pcm_hw_params_copy(base.get(), hw.get());
    std::optional<VeskError> firstFailure;
    unsigned rate = 0;
    for (const Attempt& attempt : attempts) {
        snd_pcm_hw_params_copy(hw.get(), base.get());
        snd_pcm_hw_params_set_rate_resample(pcm, hw.get(), attempt.converted ? 1 : 0);
        rate = unsigned(request.sampleRate);
        status = request.exactRate ? snd_pcm_hw_params_set_rate(pcm, hw.get(), rate, 0)
                                   : snd_pcm_hw_params_set_rate_near(pcm, hw.get(), &rate, nullptr);
        if (status < 0) {
            if (!firstFailure)
                firstFailure = deviceError(device->m_name, QStringLiteral("set to %1 Hz").arg(request.sampleRate), status);
            continue;
        }
        unsigned bufferTime = unsigned(request.bufferMicroseconds);
        unsigned periodTime = unsigned(request.periodMicroseconds);
        const auto setBuffer = [&] { return snd_pcm_hw_params_set_buffer_time_near(pcm, hw.get(), &bufferTime, nullptr); };
        const auto setPeriod = [&] { return snd_pcm_hw_params_set_period_time_near(pcm, hw.get(), &periodTime, nullptr); };
        // A length with no near match fails this attempt: left unasked, it
        // would be the device's longest buffer (many seconds).
        status = attempt.periodFirst ? setPeriod() : setBuffer();
        if (status >= 0)
            status = attempt.periodFirst ? setBuffer() : setPeriod();
        if (status >= 0)
            status = snd_pcm_hw_params(pcm, hw.get());
        if (status >= 0)
            break;
        if (!firstFailure)
            firstFailure = deviceError(device->m_name, QStringLiteral("configured"), status);
    }
    if (status < 0)
        return *firstFailure;

    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    snd_pcm_hw_params_get_buffer_size(hw.get(), &bufferFrames);
    snd_pcm_hw_params_get_period_size(hw.get(), &periodFrames, nullptr);
    n.sampleRate = int(rate);
    n.channels = int(channels);
    n.bufferFrames = int64_t(bufferFrames);
    n.periodFrames = int64_t(periodFrames > 0 ? periodFrames : 1024);
    n.canPause = snd_pcm_hw_params_can_pause(hw.get()) == 1;
    n.throughPlugLayer = snd_pcm_type(pcm) == SND_PCM_TYPE_PLUG;

    // Start once a period is queued, so the first frames are heard at once.
    snd_pcm_sw_params_t* rawSw = nullptr;
    snd_pcm_sw_params_malloc(&rawSw);
    std::unique_ptr<snd_pcm_sw_params_t, SwParamsFreer> sw(rawSw);
    if (snd_pcm_sw_params_current(pcm, sw.get()) == 0) {
        snd_pcm_sw_params_set_start_threshold(pcm, sw.get(), snd_pcm_uframes_t(n.periodFrames));
        snd_pcm_sw_params_set_avail_min(pcm, sw.get(), snd_pcm_uframes_t(n.periodFrames));
        snd_pcm_sw_params(pcm, sw.get());
    }
    return device;
}

AlsaPcmDevice::~AlsaPcmDevice() = default;

int AlsaPcmDevice::bytesPerSample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::Int16: return 2;
    case SampleFormat::Int24Packed: return 3;
    case SampleFormat::Float32:
    case SampleFormat::Int32: return 4;
    }
    return 4;
}

int64_t AlsaPcmDevice::write(const void* interleaved, int64_t frames)
{
    snd_pcm_t* pcm = m_handle->pcm;
    const int bytesPerFrame = m_negotiated.channels * bytesPerSample(m_negotiated.sampleFormat);
    const auto* bytes = static_cast<const char*>(interleaved);
    int64_t done = 0;
    int recoveries = 0;
    while (done < frames) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, bytes + done * bytesPerFrame, snd_pcm_uframes_t(frames - done));
        if (written >= 0) {
            done += written;
            m_framesSincePrepare += written;
            continue;
        }
        if (written == -EAGAIN)
            continue;
        // An underrun (-EPIPE) or a suspend (-ESTRPIPE): prepare again and go on.
        if (++recoveries > 8 || snd_pcm_recover(pcm, int(written), 1) < 0)
            return written;
        m_framesSincePrepare = 0;
    }
    return done;
}

int64_t AlsaPcmDevice::delayFrames()
{
    // A plug-in device may go on counting frames held back in a converter
    // after its device underran; none of them will be heard.
    if (snd_pcm_state(m_handle->pcm) == SND_PCM_STATE_XRUN)
        return 0;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(m_handle->pcm, &delay) < 0 || delay < 0)
        return 0;
    return int64_t(delay);
}

int64_t AlsaPcmDevice::framesToCompletePeriod() const
{
    const int64_t period = m_negotiated.periodFrames;
    const int64_t partial = period > 0 ? m_framesSincePrepare % period : 0;
    return partial == 0 ? 0 : period - partial;
}

int64_t AlsaPcmDevice::setPaused(bool paused)
{
    snd_pcm_t* pcm = m_handle->pcm;
    if (paused) {
        if (m_negotiated.canPause && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm, 1) == 0) {
            m_pausedInDevice = true;
            return 0;
        }
        const int64_t held = delayFrames();
        discard();
        return held;
    }
    if (m_pausedInDevice) {
        m_pausedInDevice = false;
        if (snd_pcm_pause(pcm, 0) < 0) {
            snd_pcm_prepare(pcm);
            m_framesSincePrepare = 0;
        }
    }
    return 0;
}

int64_t AlsaPcmDevice::dropUnplayed()
{
    snd_pcm_t* pcm = m_handle->pcm;
    if (m_negotiated.canPause && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING)
        snd_pcm_pause(pcm, 1);
    const int64_t unplayed = delayFrames();
    discard();
    return unplayed;
}

bool AlsaPcmDevice::waitForRoom(int64_t frames, int timeoutMs)
{
    snd_pcm_t* pcm = m_handle->pcm;
    const auto hasRoom = [&] {
        if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING)
            return true;
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        return avail < 0 || avail >= frames;
    };
    if (hasRoom())
        return true;
    // Not snd_pcm_wait: a plug-in whose descriptor wakes the writer to look
    // again (a timer) keeps it waiting, timeout or not, until there is room.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return hasRoom();
}

bool AlsaPcmDevice::rewind(int64_t frames)
{
    snd_pcm_t* pcm = m_handle->pcm;
    if (frames <= 0)
        return frames == 0;
    if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING && snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED)
        return false;
    const snd_pcm_sframes_t rewindable = snd_pcm_rewindable(pcm);
    if (rewindable < frames)
        return false;
    const snd_pcm_sframes_t rewound = snd_pcm_rewind(pcm, snd_pcm_uframes_t(frames));
    if (rewound == frames) {
        m_framesSincePrepare -= frames;
        return true;
    }
    // Part of the way only: forward again, so that nothing is lost.
    if (rewound > 0)
        snd_pcm_forward(pcm, snd_pcm_uframes_t(rewound));
    return false;
}

int64_t AlsaPcmDevice::rewindableFrames()
{
    snd_pcm_t* pcm = m_handle->pcm;
    if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING && snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED)
        return 0;
    return std::max<int64_t>(0, snd_pcm_rewindable(pcm));
}

void AlsaPcmDevice::startIfPending()
{
    if (snd_pcm_state(m_handle->pcm) == SND_PCM_STATE_PREPARED && delayFrames() > 0)
        snd_pcm_start(m_handle->pcm);
}

void AlsaPcmDevice::drain()
{
    if (m_pausedInDevice) {
        snd_pcm_pause(m_handle->pcm, 0);
        m_pausedInDevice = false;
    }
    snd_pcm_drain(m_handle->pcm);
    snd_pcm_prepare(m_handle->pcm);
    m_framesSincePrepare = 0;
}

void AlsaPcmDevice::discard()
{
    m_pausedInDevice = false;
    snd_pcm_drop(m_handle->pcm);
    snd_pcm_prepare(m_handle->pcm);
    m_framesSincePrepare = 0;
}

} // namespace vesk::alsa
