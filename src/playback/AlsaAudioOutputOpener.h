#pragma once

#include "AudioOutputOpener.h"

#include "platform/alsa/AlsaDeviceOutput.h"

#include <cstdint>
#include <memory>
#include <span>

namespace vesk {

// Opens the chosen PCM through ALSA as stereo signed 16-bit at the target's
// rate, converting only where the target is not exclusive. It plays what it
// is given and nothing else: the smallest real output for the controller.
class AlsaAudioOutputOpener : public AudioOutputOpener {
public:
    static constexpr unsigned kChannels = 2;

    VeskStatus openOutput(const AudioOutputTarget& target) override;
    void closeOutput() override;

    bool isOpen() const { return m_output != nullptr; }
    // Plays interleaved stereo frames on the open output.
    VeskStatus write(std::span<const std::int16_t> interleaved);

private:
    std::unique_ptr<AlsaDeviceOutput> m_output;
};

} // namespace vesk
