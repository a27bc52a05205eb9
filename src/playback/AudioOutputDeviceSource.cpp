/*
 * Forwards each request straight to the ALSA enumerator or rate query, keeping no state, and
 * reduces a failed rate query to an empty result, so callers learn only that the rates are
 * unknown.
 */
#include "AudioOutputDeviceSource.h"

namespace vesk {

QList<AlsaPlaybackDevice> AlsaAudioOutputDeviceSource::playbackDevices(int maxDevices)
{
    return AlsaDeviceEnumerator::playbackDevices(maxDevices);
}

AlsaDeviceEnumerator::DefaultOutput AlsaAudioOutputDeviceSource::defaultOutput()
{
    return AlsaDeviceEnumerator::defaultOutput();
}

std::optional<QList<AlsaRateRange>> AlsaAudioOutputDeviceSource::acceptedSampleRates(const QString& pcmName)
{
    auto rates = AlsaDeviceRates::query(pcmName);
    if (!rates.ok())
        return std::nullopt;
    return std::move(rates).value();
}

} // namespace vesk
