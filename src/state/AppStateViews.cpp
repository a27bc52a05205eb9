// The per-view index lists of the queue, as far as queue changes drive them.

#include "state/AppState.h"

namespace vesk {

void AppState::cancelIndexBuilds()
{
}

void AppState::cancelPlaylistSearchUpdate()
{
}

} // namespace vesk
