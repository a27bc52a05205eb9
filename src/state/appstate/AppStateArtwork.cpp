// The current track's artwork as the state publishes it, and its hand-over
// to the system's Now Playing display.

#include "state/appstate/AppState.h"

#include "artwork/ArtworkProvider.h"
#include "core/VeskTaskContext.h"
#include "library/LibraryTrackRecord.h"
#include "playback/PlayerEngine.h"

namespace vesk {

namespace {

// The artwork provider behind the blocking interface the state's background
// tasks call: a task's cancellation withdraws its request.
class StandardArtworkProvider final : public AlbumArtworkProvider {
public:
    std::optional<QByteArray> artwork(const Track& track, bool allowOnline) override
    {
        const ArtworkFuture answer = m_provider.artwork(track, allowOnline);
        // Built after the answer, so it is destroyed before it: the destructor unregisters the
        // callback and waits for one already running on another thread, so cancel() never touches
        // a dead answer. If the stop was requested before this line, the callback runs right here
        // and the wait below starts on a withdrawn request.
        const std::stop_callback withdraw(VeskTaskContext::currentStopToken(), [&answer] { answer.cancel(); });
        return answer.wait();
    }
    void invalidate(const Track& track) override { m_provider.invalidate(track); }
    void invalidate(const QSet<QString>& paths) override { m_provider.invalidate(paths); }
    void invalidateNetworkSession() override { m_provider.invalidateNetworkSession(); }

private:
    ArtworkProvider m_provider;
};

} // namespace

CurrentArtwork::ProviderFactory AppState::standardArtworkProvider()
{
    // Hands out a recipe, not a provider: nothing is built until the factory is called, and each
    // call makes a separate provider.
    return [] { return std::make_shared<StandardArtworkProvider>(); };
}

void AppState::connectArtwork()
{
    connect(&m_artwork, &CurrentArtwork::currentArtworkChanged, this, &AppState::currentArtworkChanged);
    connect(&m_artwork, &CurrentArtwork::currentArtworkTintChanged, this, &AppState::currentArtworkTintChanged);
    connect(&m_artwork, &CurrentArtwork::isLoadingCurrentArtworkChanged, this,
        &AppState::isLoadingCurrentArtworkChanged);
    connect(&m_artwork, &CurrentArtwork::libraryArtworkRevisionChanged, this,
        &AppState::libraryArtworkRevisionChanged);
    connect(&m_artwork, &CurrentArtwork::nowPlayingArtworkChanged, this, [this](const QImage& image) {
        // The image goes to the player before the info update, so the update runs with the new
        // picture already set.
        m_player.setCurrentArtwork(image);
        m_player.updateNowPlayingInfo();
    });
}

void AppState::refreshArtworkForCurrentView()
{
    QList<Track> visible;
    for (qsizetype index : m_views.trackIndexes(m_settings.playlistViewMode())) {
        // Indexes the queue does not have are skipped, so tracks() is not read out of range; the
        // view's order is kept. With three tracks queued and view indexes 2, 0, 5, the list
        // becomes tracks 2 and 0.
        if (m_queue.isValidIndex(index))
            visible.append(m_queue.tracks()[index]);
    }
    m_artwork.refreshArtworkForCurrentView(visible);
}

void AppState::artworkDidChange(const QSet<QString>& cacheKeys, const QSet<QString>& filePaths,
    const QSet<QString>& folderPaths)
{
    m_artwork.artworkDidChange(cacheKeys, filePaths, folderPaths);
}

void AppState::artwork(const LibraryTrackRecord& record, int maxPixelSize,
    std::function<void(std::optional<QImage>)> done, std::stop_token stop)
{
    m_artwork.artwork(record, maxPixelSize, std::move(done), std::move(stop));
}

} // namespace vesk
