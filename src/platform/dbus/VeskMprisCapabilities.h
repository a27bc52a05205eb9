#pragma once

namespace vesk {

// What the desktop's media controls may ask of the player right now. A
// command whose capability is off is ignored when it arrives (PlayPause is
// answered with an error, as MPRIS asks). Control itself is always on.
struct VeskMprisCapabilities {
    bool canGoNext = true;
    bool canGoPrevious = true;
    bool canPlay = true;
    bool canPause = true;
    // Off until a seekable item is loaded: Seek and SetPosition need a
    // current track with a known length.
    bool canSeek = false;

    friend bool operator==(const VeskMprisCapabilities&, const VeskMprisCapabilities&) = default;
};

} // namespace vesk
