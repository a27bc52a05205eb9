// The current track's artwork as the state publishes it, and its hand-over
// to the system's Now Playing display.

#include "state/AppState.h"

namespace vesk {

// Passes the artwork's changes on as the state's own signals. It should run once per state, since
// a second call would connect everything again and emit each signal twice.
void AppState::connectArtwork()
{
    connect(&m_artwork, &CurrentArtwork::currentArtworkChanged, this, &AppState::currentArtworkChanged);
    connect(&m_artwork, &CurrentArtwork::currentArtworkTintChanged, this, &AppState::currentArtworkTintChanged);
    connect(&m_artwork, &CurrentArtwork::isLoadingCurrentArtworkChanged, this,
        &AppState::isLoadingCurrentArtworkChanged);
    connect(&m_artwork, &CurrentArtwork::libraryArtworkRevisionChanged, this,
        &AppState::libraryArtworkRevisionChanged);
    connect(&m_artwork, &CurrentArtwork::nowPlayingArtworkChanged, this, [this](const QImage& image) {
        // The image is set before the info is updated, so that the update can carry the new
        // artwork.
        m_player->setCurrentArtwork(image);
        m_player->updateNowPlayingInfo();
    });
}

void AppState::refreshArtworkForCurrentView()
{
    QList<Track> visible;
    for (qsizetype index : m_views.trackIndexes(m_playlistViewMode)) {
        // An index the queue does not have is left out, and the others keep the view's order.
        if (m_queue.isValidIndex(index))
            visible.append(m_queue.tracks()[index]);
    }
    m_artwork.refreshArtworkForCurrentView(visible);
}

} // namespace vesk
