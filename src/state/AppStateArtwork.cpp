// The current track's artwork, as far as the queue drives it.

#include "state/AppState.h"

namespace vesk {

void AppState::refreshCurrentArtwork(const Track& track)
{
    m_operations.artwork.start();
}

void AppState::resetCurrentArtwork()
{
    m_operations.artwork.cancel();
}

void AppState::cancelArtworkCacheClears()
{
}

} // namespace vesk
