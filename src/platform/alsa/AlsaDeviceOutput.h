#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

typedef struct _snd_pcm snd_pcm_t;

namespace vesk {

// A playback PCM opened at one sample rate with interleaved signed 16-bit
// samples; closed with the object. This is the plain "open the device at
// this rate" step that output selection needs; the player's own sink does
// the real streaming. Used from one thread at a time.
class AlsaDeviceOutput {
public:
    struct Settings {
        QString pcmName;
        unsigned sampleRate = 48000;
        unsigned channels = 2;
        // With conversion allowed ALSA may resample to a rate the hardware
        // takes; without it, a rate the device does not accept fails with
        // -EINVAL.
        bool allowConversion = true;
    };

    // Opens and configures the PCM. A busy device fails at once (-EBUSY)
    // rather than waiting for it to become free.
    static VeskResult<std::unique_ptr<AlsaDeviceOutput>> open(const Settings& settings);

    AlsaDeviceOutput(const AlsaDeviceOutput&) = delete;
    AlsaDeviceOutput& operator=(const AlsaDeviceOutput&) = delete;
    ~AlsaDeviceOutput();

    const Settings& settings() const { return m_settings; }

    // Writes whole frames, blocking until ALSA took them; recovers once from
    // an underrun. A device that went away fails with -ENODEV.
    VeskStatus write(std::span<const std::int16_t> interleaved);
    // Plays out what was written, then stops.
    VeskStatus drain();

private:
    AlsaDeviceOutput(snd_pcm_t* handle, Settings settings);
    snd_pcm_t* m_handle = nullptr;
    Settings m_settings;
};

} // namespace vesk
