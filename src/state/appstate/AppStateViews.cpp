// The per-view index lists of the queue and the debounced search text, as
// the state publishes them.

#include "state/appstate/AppState.h"

namespace vesk {

void AppState::connectViews()
{
    connect(&m_views, &QueueViewIndexes::playlistIndexRevisionChanged, this,
        &AppState::playlistIndexRevisionChanged);
    connect(&m_search, &PlaylistSearchText::playlistSearchInputChanged, this,
        &AppState::playlistSearchInputChanged);
    connect(&m_search, &PlaylistSearchText::playlistSearchTextChanged, this,
        &AppState::playlistSearchTextChanged);
}

void AppState::cancelIndexBuilds()
{
    m_views.cancelBuilds();
}

} // namespace vesk
