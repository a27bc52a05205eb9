/*
 * Brings raw values within the store's limits by trimming, cutting or dropping what does not fit;
 * it reports no error. The id and feed address are taken over as given.
 */
#include "PodcastSubscription.h"

#include "PodcastDateRange.h"
#include "PodcastRecordLimits.h"
#include "PodcastWebURL.h"

#include <core/VeskText.h>

namespace vesk {

using namespace PodcastRecordLimits;

PodcastSubscription PodcastSubscription::make(const QUuid& id, const QUrl& feedURL, const QString& title,
    const QString& author, const std::optional<QUrl>& artworkURL, QList<PodcastEpisode> episodes,
    const QDateTime& dateAdded, std::optional<QDateTime> lastRefreshed)
{
    PodcastSubscription subscription;
    QString trimmedTitle = VeskText::trimmed(title);
    // A title of blanks counts as empty here because it is already trimmed.
    if (trimmedTitle.isEmpty())
        trimmedTitle = feedURL.host();
    if (trimmedTitle.isEmpty())
        trimmedTitle = QStringLiteral("Podcast");
    // Cut by graphemes, so a letter and its combining accent are not split.
    subscription.title = VeskText::prefixGraphemes(trimmedTitle, kMaximumTitleCharacters);
    subscription.author = VeskText::prefixGraphemes(VeskText::trimmed(author), kMaximumTitleCharacters);
    if (artworkURL && isPodcastWebURL(*artworkURL))
        subscription.artworkURL = artworkURL;
    // The size test matters: resize alone would fill up a shorter list with default episodes.
    if (episodes.size() > kMaximumEpisodesPerSubscription)
        episodes.resize(kMaximumEpisodesPerSubscription);
    subscription.episodes = std::move(episodes);
    subscription.id = id;
    subscription.feedURL = feedURL;
    // A date the file cannot hold would be written unreadably; the time of
    // making stands in for it.
    subscription.dateAdded = storableDate(dateAdded).value_or(QDateTime::currentDateTimeUtc());
    subscription.lastRefreshed = storableDate(lastRefreshed);
    return subscription;
}

} // namespace vesk
