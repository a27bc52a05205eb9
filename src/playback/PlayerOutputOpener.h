#pragma once

#include "AudioOutputOpener.h"

#include <QPointer>

namespace vesk {

class VeskMediaPlayer;

// The output controller's opener for the player engine: the media player
// opens the target PCM at the target's rate at once (every file is converted
// to that rate), so a device that does not open is reported to the
// controller at once and it can fall back; an output already open as asked
// stays open. Called on the player's (main) thread.
class PlayerOutputOpener : public AudioOutputOpener {
public:
    explicit PlayerOutputOpener(VeskMediaPlayer* player);

    VeskStatus openOutput(const AudioOutputTarget& target) override;
    // The player closes the device and lets go of it.
    void closeOutput() override;

private:
    QPointer<VeskMediaPlayer> m_player;
};

} // namespace vesk
