#pragma once

#include "platform/alsa/AlsaDeviceEnumerator.h"
#include "platform/alsa/AlsaDeviceRates.h"
#include "platform/alsa/AlsaPlaybackDevice.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Where the output layer learns what devices exist and what they accept.
// Every call reads the current state; nothing is cached. The program uses
// ALSA (`AlsaAudioOutputDeviceSource`); tests give a table of their own.
// Calls may come from any thread.
class AudioOutputDeviceSource {
public:
    virtual ~AudioOutputDeviceSource() = default;

    // The cards' playback devices, at most `maxDevices`.
    virtual QList<AlsaPlaybackDevice> playbackDevices(int maxDevices) = 0;
    // ALSA's `default` PCM.
    virtual AlsaDeviceEnumerator::DefaultOutput defaultOutput() = 0;
    // The rates PCM `pcmName` accepts without conversion; nothing when they
    // cannot be read (the device is busy or gone).
    virtual std::optional<QList<AlsaRateRange>> acceptedSampleRates(const QString& pcmName) = 0;
};

// The real thing: ALSA's cards and configuration.
class AlsaAudioOutputDeviceSource : public AudioOutputDeviceSource {
public:
    QList<AlsaPlaybackDevice> playbackDevices(int maxDevices) override;
    AlsaDeviceEnumerator::DefaultOutput defaultOutput() override;
    std::optional<QList<AlsaRateRange>> acceptedSampleRates(const QString& pcmName) override;
};

} // namespace vesk
