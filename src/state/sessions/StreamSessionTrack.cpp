/*
 * Builds the one track a stream session queues: make() gets its title from displayTitle(), then
 * derives the artwork search term from it.
 */
#include "state/sessions/StreamSessionTrack.h"

#include "core/TrackTitleText.h"
#include "core/VeskText.h"

namespace vesk::StreamSessionTrack {

QString displayTitle(const QString& name, const QUrl& playedURL)
{
    QString title = VeskText::trimmed(TrackTitleText::collapsingWhitespace(name));
    if (title.isEmpty())
        title = playedURL.host();
    if (title.isEmpty())
        title = QStringLiteral("Internet Radio");
    return VeskText::prefixGraphemes(title, Track::kMaxTitleCharacters);
}

Track make(const QUrl& playedURL, const QString& name, const QString& subtitle)
{
    Track track;
    track.id = VeskText::prefixGraphemes(playedURL.toString(QUrl::FullyEncoded), kMaximumIdCharacters);
    track.url = playedURL;
    track.title = displayTitle(name, playedURL);
    track.subtitle = VeskText::prefixGraphemes(subtitle, kMaximumSubtitleCharacters);
    // Uses the finished title, so a blank name searches by host.
    track.artworkSearchTerm = TrackTitleText::artworkSearchTerm(track.title);
    track.isAvailable = true;
    return track;
}

} // namespace vesk::StreamSessionTrack
