// The podcast session: one episode played in place of the queue, which is
// set aside and comes back when the episode is stopped or ends.

#include "state/sessions/TemporarySessions.h"

#include "state/sessions/TemporarySessionServices.h"

#include "core/TrackTitleText.h"
#include "core/VeskText.h"
#include "podcasts/PodcastWebURL.h"

namespace vesk {

namespace {

constexpr qsizetype kMaximumTrackIDCharacters = 8192;

// The episode's title as the queue shows it: blanks collapsed and trimmed;
// when nothing is left, the host it plays from, else "Internet Radio".
QString streamTitle(const QString& title, const QUrl& playbackURL)
{
    QString text = VeskText::trimmed(TrackTitleText::collapsingWhitespace(title));
    if (text.isEmpty())
        text = playbackURL.host().isEmpty() ? QStringLiteral("Internet Radio") : playbackURL.host();
    return VeskText::prefixGraphemes(text, Track::kMaxTitleCharacters);
}

QString episodeSubtitle(const PodcastEpisode& episode, const QString& podcastTitle)
{
    QStringList parts;
    if (!podcastTitle.isEmpty())
        parts.append(podcastTitle);
    if (const QString duration = episode.durationText(); !duration.isEmpty())
        parts.append(duration);
    const QString subtitle = parts.isEmpty() ? QStringLiteral("Podcast") : parts.join(QStringLiteral(" \u00B7 "));
    return VeskText::prefixGraphemes(subtitle, Track::kMaxTitleCharacters);
}

} // namespace

void TemporarySessions::playPodcastEpisode(const PodcastEpisode& episode, const QString& podcastTitle)
{
    m_slots.cueQueueBuild.cancel();
    // The media address is checked even when a downloaded copy will play.
    if (!isPodcastWebURL(episode.mediaURL)) {
        m_host.setErrorMessage(kInvalidPodcastMediaMessage);
        return;
    }
    if (m_host.isPlaylistOperationRunning()) {
        m_host.setErrorMessage(kPodcastWaitMessage);
        return;
    }
    beginStreamSession(TemporarySession::podcast);
    m_currentPodcastEpisode = episode;

    const std::optional<QString> downloaded = episode.downloadedFilePath();
    const QUrl playbackURL = downloaded ? QUrl::fromLocalFile(*downloaded) : episode.mediaURL;
    const QString absolute = QString::fromUtf8(playbackURL.toEncoded());
    Track track;
    track.id = absolute.left(kMaximumTrackIDCharacters);
    track.url = playbackURL;
    track.title = streamTitle(episode.title, playbackURL);
    track.subtitle = episodeSubtitle(episode, podcastTitle);
    track.artworkSearchTerm = TrackTitleText::artworkSearchTerm(track.title);
    track.isAvailable = true;
    playStreamSessionTrack(track, downloaded ? *downloaded : absolute, episode.duration.value_or(0));
}

void TemporarySessions::stopPodcast(bool resume)
{
    m_services->restoreQueueSnapshot(*this, TemporarySession::podcast, resume);
}

} // namespace vesk
