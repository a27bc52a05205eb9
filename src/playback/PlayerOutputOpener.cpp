#include "PlayerOutputOpener.h"

#include "platform/alsa/AlsaPcmDevice.h"
#include "platform/media/VeskMediaPlayer.h"

namespace vesk {

namespace {
constexpr int kProbeChannels = 2;
const QString kSystemDefaultPcm = QStringLiteral("default");
} // namespace

PlayerOutputOpener::PlayerOutputOpener(VeskMediaPlayer* player)
    : m_player(player)
{
}

VeskStatus PlayerOutputOpener::openOutput(const AudioOutputTarget& target)
{
    if (!m_player)
        return VeskError::generic(QStringLiteral("The player is gone."));
    // The player may hold the device already (same PCM, earlier track);
    // asking again would find it busy.
    if (m_player->outputDevice() != target.pcmName) {
        alsa::AlsaPcmDevice::Request request;
        request.deviceName = target.pcmName;
        request.sampleRate = target.sampleRate > 0 ? int(target.sampleRate) : request.sampleRate;
        request.channels = kProbeChannels;
        auto probe = alsa::AlsaPcmDevice::open(request);
        if (!probe.ok())
            return probe.error();
    }
    m_player->setOutputDevice(target.pcmName);
    return {};
}

void PlayerOutputOpener::closeOutput()
{
    // Moving the player to the system default closes what it holds; it
    // opens the default again only when audio flows.
    if (m_player)
        m_player->setOutputDevice(kSystemDefaultPcm);
}

} // namespace vesk
