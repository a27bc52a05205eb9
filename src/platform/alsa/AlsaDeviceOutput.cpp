/*
 * Opens an ALSA playback PCM for interleaved 16-bit samples at an exact rate, then feeds it with
 * blocking writes. All configuration happens in the static open, so an object that reaches a
 * caller is ready for write, with drain after the last one. A failed open, configuration, write or
 * drain returns an error naming the PCM.
 */
#include "AlsaDeviceOutput.h"

#include "AlsaDeviceError.h"

#include <alsa/asoundlib.h>

#include <utility>

namespace vesk {

namespace {

constexpr unsigned kBufferTimeMicroseconds = 200000;

} // namespace

VeskResult<std::unique_ptr<AlsaDeviceOutput>> AlsaDeviceOutput::open(const Settings& settings)
{
    const QByteArray name = settings.pcmName.toUtf8();
    snd_pcm_t* handle = nullptr;
    int result = snd_pcm_open(&handle, name.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0)
        return alsaDeviceError(result, settings.pcmName, QStringLiteral("be opened"));
    // Owns the handle from here, so a failed configuration below closes it on return.
    std::unique_ptr<AlsaDeviceOutput> output(new AlsaDeviceOutput(handle, settings));

    // Non-blocking mode was only for the open; write and drain rely on calls that wait.
    snd_pcm_nonblock(handle, 0);
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    unsigned rate = settings.sampleRate;
    unsigned bufferTime = kBufferTimeMicroseconds;
    // The chain stops at the first failure and keeps its code in result. Resampling is settled
    // before the rate because it affects which rates are accepted.
    if ((result = snd_pcm_hw_params_any(handle, params)) < 0
        || (result = snd_pcm_hw_params_set_rate_resample(handle, params, settings.allowConversion ? 1 : 0)) < 0
        || (result = snd_pcm_hw_params_set_access(handle, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (result = snd_pcm_hw_params_set_format(handle, params, SND_PCM_FORMAT_S16_LE)) < 0
        || (result = snd_pcm_hw_params_set_channels(handle, params, settings.channels)) < 0
        || (result = snd_pcm_hw_params_set_rate(handle, params, rate, 0)) < 0
        || (result = snd_pcm_hw_params_set_buffer_time_near(handle, params, &bufferTime, nullptr)) < 0
        || (result = snd_pcm_hw_params(handle, params)) < 0) {
        return alsaDeviceError(result, settings.pcmName,
            QStringLiteral("be set to %1 Hz").arg(settings.sampleRate));
    }
    return output;
}

AlsaDeviceOutput::AlsaDeviceOutput(snd_pcm_t* handle, Settings settings)
    : m_handle(handle)
    , m_settings(std::move(settings))
{
}

AlsaDeviceOutput::~AlsaDeviceOutput()
{
    if (m_handle)
        snd_pcm_close(m_handle);
}

VeskStatus AlsaDeviceOutput::write(std::span<const std::int16_t> interleaved)
{
    // Whole frames only: 7 stereo samples give 3 frames, and the last sample is left out.
    const snd_pcm_uframes_t frameCount = interleaved.size() / m_settings.channels;
    const std::int16_t* data = interleaved.data();
    snd_pcm_uframes_t left = frameCount;
    bool recovered = false;
    while (left > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(m_handle, data, left);
        if (written < 0) {
            // Neither data nor left has moved, so the retry sends the same frames.
            if (!recovered && snd_pcm_recover(m_handle, int(written), 1) == 0) {
                recovered = true;
                continue;
            }
            return alsaDeviceError(int(written), m_settings.pcmName, QStringLiteral("play"));
        }
        left -= snd_pcm_uframes_t(written);
        // The pointer counts samples, not frames: 100 stereo frames move it by 200.
        data += snd_pcm_uframes_t(written) * m_settings.channels;
    }
    return {};
}

VeskStatus AlsaDeviceOutput::drain()
{
    const int result = snd_pcm_drain(m_handle);
    if (result < 0)
        return alsaDeviceError(result, m_settings.pcmName, QStringLiteral("play"));
    return {};
}

} // namespace vesk
