#include "PlayerOutputOpener.h"

#include "platform/media/VeskMediaPlayer.h"

namespace vesk {

PlayerOutputOpener::PlayerOutputOpener(VeskMediaPlayer* player)
    : m_player(player)
{
}

VeskStatus PlayerOutputOpener::openOutput(const AudioOutputTarget& target)
{
    if (!m_player)
        return VeskError::generic(QStringLiteral("The player is gone."));
    VeskMediaPlayer::OutputRequest request;
    request.deviceName = target.pcmName;
    request.sampleRate = int(target.sampleRate);
    // The hardware opened directly converts nothing: it runs at the rate
    // chosen for it or not at all.
    request.exactRate = target.exclusive;
    return m_player->openOutput(request);
}

void PlayerOutputOpener::closeOutput()
{
    if (m_player)
        m_player->releaseOutput();
}

} // namespace vesk
