#pragma once

#include "AudioOutputOpener.h"

#include <QPointer>

namespace vesk {

class VeskMediaPlayer;

// The output controller's opener for the player engine: checks that the
// target PCM opens at the target's rate, then points the media player at it
// (the player opens it for real when audio flows). A device that does not
// open is reported to the controller at once, so it can fall back to the
// system default output. Called on the player's (main) thread.
class PlayerOutputOpener : public AudioOutputOpener {
public:
    explicit PlayerOutputOpener(VeskMediaPlayer* player);

    VeskStatus openOutput(const AudioOutputTarget& target) override;
    // The player lets go of the device it was told to use.
    void closeOutput() override;

private:
    QPointer<VeskMediaPlayer> m_player;
};

} // namespace vesk
