#pragma once

#include "state/queue/QueuePreferences.h"
#include "state/saved/SavedPlaybackState.h"

#include "platform/VeskPreferences.h"

#include <optional>

namespace vesk::test {

// The playback state saved in `preferences`, when one is there and reads.
inline std::optional<PersistedPlaybackState> storedPlaybackState(const VeskPreferences& preferences)
{
    const std::optional<QByteArray> data = preferences.dataValue(QueuePreferences::kSavedPlaybackStateKey);
    if (!data)
        return std::nullopt;
    VeskResult<PersistedPlaybackState> state = PersistedPlaybackState::decode(*data);
    return state ? std::optional(*state) : std::nullopt;
}

} // namespace vesk::test
