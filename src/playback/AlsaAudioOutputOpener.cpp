/*
 * Holds at most one ALSA output, replaced by each open and required by each write.
 */
#include "AlsaAudioOutputOpener.h"

#include <cerrno>

namespace vesk {

VeskStatus AlsaAudioOutputOpener::openOutput(const AudioOutputTarget& target)
{
    // The old output is destroyed before the new open, so a failed open leaves none and later
    // writes return -EBADFD.
    m_output.reset();
    auto opened = AlsaDeviceOutput::open({target.pcmName, target.sampleRate, kChannels, !target.exclusive});
    if (!opened.ok())
        return opened.error();
    m_output = std::move(opened).value();
    return {};
}

void AlsaAudioOutputOpener::closeOutput()
{
    m_output.reset();
}

VeskStatus AlsaAudioOutputOpener::write(std::span<const std::int16_t> interleaved)
{
    if (!m_output)
        return VeskError{VeskError::Domain::Device, -EBADFD, {}, QStringLiteral("No output device is open.")};
    return m_output->write(interleaved);
}

} // namespace vesk
