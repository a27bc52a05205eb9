#pragma once

namespace vesk {

// What the owner's queue lets the desktop's controls do: start playing
// (something to play, loaded or not), and step to the next or previous
// track. Until the owner says otherwise, all of it.
struct RemoteQueueAbilities {
    bool canPlay = true;
    bool canGoNext = true;
    bool canGoPrevious = true;

    friend bool operator==(const RemoteQueueAbilities&, const RemoteQueueAbilities&) = default;
};

} // namespace vesk
