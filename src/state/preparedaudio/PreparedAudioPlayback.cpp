#include "state/preparedaudio/PreparedAudioPlayback.h"

#include "playback/PlayerEngine.h"

#include "core/VeskOperationSlot.h"
#include "core/VeskText.h"

#include <QFileInfo>

#include <cmath>
#include <utility>

namespace vesk {

namespace {

constexpr qsizetype kMaxHandOffIDCharacters = 8192;
constexpr qsizetype kMaxHandOffSearchTermCharacters = 8192;

Track handOffTrack(const Track& track, const QString& cachePath)
{
    Track played;
    played.id = VeskText::prefixGraphemes(track.id, kMaxHandOffIDCharacters);
    played.title = VeskText::prefixGraphemes(track.title, Track::kMaxTitleCharacters);
    played.subtitle = VeskText::prefixGraphemes(track.subtitle, Track::kMaxTitleCharacters);
    played.artworkSearchTerm = VeskText::prefixGraphemes(track.artworkSearchTerm, kMaxHandOffSearchTermCharacters);
    played.url = QUrl::fromLocalFile(cachePath);
    played.isAvailable = true;
    const double start = track.segmentStart.value_or(0);
    played.segmentStart = std::isfinite(start) && start >= 0 ? start : 0;
    if (track.segmentEnd && std::isfinite(*track.segmentEnd) && *track.segmentEnd > *played.segmentStart)
        played.segmentEnd = track.segmentEnd;
    return played;
}

} // namespace

PreparedAudioPlayback::PreparedAudioPlayback(Host& host, PlayerEngine& player, std::unique_ptr<AudioPreparer> preparer,
    VeskOperationSlot& preparationSlot, VeskOperationSlot& cleanupSlot, VeskOperationSlot& upcomingSlot)
    : m_host(host)
    , m_player(player)
    , m_preparer(preparer ? std::move(preparer) : std::make_unique<AudioPreparer>())
    , m_preparationSlot(preparationSlot)
    , m_cleanupSlot(cleanupSlot)
    , m_upcomingSlot(upcomingSlot)
{
}

PreparedAudioPlayback::~PreparedAudioPlayback() = default;

bool PreparedAudioPlayback::loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume)
{
    if (!AudioPreparer::needsPreparation(track)) {
        // A conversion still running for an earlier track must not start.
        m_preparationSlot.cancel();
        m_player.play(track, autoplay, startSeconds, volume);
        return false;
    }
    // Converted ahead as the next track: played from its cache file at once,
    // so that the player can let it follow the previous one without a gap.
    if (m_upcoming && m_upcoming->trackID == track.id && m_upcoming->url == track.url
        && !m_upcoming->cachePath.isEmpty() && QFileInfo(m_upcoming->cachePath).size() > 0) {
        const QString cachePath = std::exchange(m_upcoming, std::nullopt)->cachePath;
        m_preparationSlot.cancel();
        m_player.play(handOffTrack(track, cachePath), autoplay, startSeconds, volume);
        m_preparer->scheduleCacheCleanup(m_cleanupSlot, cachePath);
        return false;
    }
    cancelUpcomingPreparedAudio();
    const VeskOperationSlot::Ticket preparation = m_preparationSlot.start();
    m_cleanupSlot.cancel();
    m_player.stop();
    m_host.setIsPlayingValue(false);
    m_host.setErrorMessage(std::nullopt);
    m_preparingToPlay = autoplay;
    m_preparer->prepareAudioForPlayback(*this, track, autoplay, startSeconds, volume, preparation.id);
    return true;
}

void PreparedAudioPlayback::reloadCurrentTrack(const Track& track, double startSeconds, float volume)
{
    if (AudioPreparer::needsPreparation(track)) {
        // The converted file plays in the track's place, paused at the same
        // position.
        const VeskOperationSlot::Ticket preparation = m_preparationSlot.start();
        m_player.stop();
        m_host.setIsPlayingValue(false);
        m_preparingToPlay = false;
        m_preparer->prepareAudioForPlayback(*this, track, false, startSeconds, volume, preparation.id);
    } else {
        m_preparationSlot.cancel();
        m_player.play(track, false, startSeconds, volume);
    }
}

void PreparedAudioPlayback::handOffPreparedAudio(const QUuid& operationID, const Track& track, const QString& cachePath,
    bool autoplay, double startSeconds, float volume)
{
    if (!m_preparationSlot.isCurrent(operationID))
        return;
    m_preparationSlot.finish(operationID);
    const std::optional<Track> current = m_host.currentTrack();
    if (!current || current->id != track.id)
        return;
    m_player.play(handOffTrack(track, cachePath), autoplay, startSeconds, volume);
    m_preparer->scheduleCacheCleanup(m_cleanupSlot, cachePath);
    // The current track skipped the gapless preparation of its successor
    // while it was being prepared itself.
    m_host.refreshUpcomingTrackPreparation();
}

bool PreparedAudioPlayback::meansToPlayCurrentTrack() const
{
    if (m_preparationSlot.isRunning())
        return m_preparingToPlay;
    const std::optional<Track> current = m_host.currentTrack();
    const std::optional<Track> loaded = m_player.currentTrack();
    return current && loaded && loaded->id == current->id && m_player.shouldPlayWhenReady();
}

void PreparedAudioPlayback::prepareUpcomingTrackAudio(const Track& track, float volume)
{
    if (!AudioPreparer::needsPreparation(track)) {
        cancelUpcomingPreparedAudio();
        m_player.prepareUpcomingTrack(track, volume);
        return;
    }
    if (m_upcoming && m_upcoming->trackID == track.id && m_upcoming->url == track.url) {
        // Asked for already: offered again when converted, otherwise the
        // running (or failed) preparation stands.
        m_upcoming->volume = volume;
        if (!m_upcoming->cachePath.isEmpty())
            m_player.prepareUpcomingTrack(handOffTrack(track, m_upcoming->cachePath), volume);
        return;
    }
    m_player.prepareUpcomingTrack(std::nullopt);
    if (m_preparationSlot.isRunning()) {
        // The current track's own conversion goes first; its hand-off asks
        // for the next track again.
        cancelUpcomingPreparedAudio();
        return;
    }
    const VeskOperationSlot::Ticket preparation = m_upcomingSlot.start();
    m_upcoming = UpcomingPreparedAudio{track.id, track.url, QString(), volume};
    m_preparer->prepareUpcomingAudio(*this, track, preparation.id);
}

void PreparedAudioPlayback::cancelUpcomingPreparedAudio()
{
    m_upcomingSlot.cancel();
    m_upcoming.reset();
}

void PreparedAudioPlayback::handOffUpcomingPreparedAudio(const QUuid& operationID, const Track& track,
    const QString& cachePath)
{
    if (!m_upcomingSlot.isCurrent(operationID))
        return;
    m_upcomingSlot.finish(operationID);
    if (!m_upcoming || m_upcoming->trackID != track.id)
        return;
    // A failure is kept as an empty path, so that the track is not tried
    // again before its turn; its own preparation then reports the cause.
    m_upcoming->cachePath = cachePath;
    if (!cachePath.isEmpty())
        m_player.prepareUpcomingTrack(handOffTrack(track, cachePath), m_upcoming->volume);
}

} // namespace vesk
