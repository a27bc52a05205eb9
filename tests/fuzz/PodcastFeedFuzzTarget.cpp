#include "fuzz/FuzzSupport.h"

#include "podcasts/PodcastFeedParser.h"
#include "podcasts/PodcastRecordLimits.h"

using namespace vesk;

// The feed parser on documents from strangers: it must end with a value
// within its bounds, whatever the bytes.
int veskFuzzPodcastFeed(const uint8_t* data, size_t size)
{
    const QUrl base(QStringLiteral("https://feeds.example.com/show/rss.xml"));
    const VeskResult<ParsedPodcastFeed> feed = PodcastFeedParser::parse(fuzz::bytes(data, size), base);
    if (!feed)
        return 0;
    fuzz::require(feed->episodes.size() <= PodcastRecordLimits::kMaximumEpisodesPerSubscription,
        "a feed keeps more episodes than its limit");
    for (const PodcastEpisode& episode : feed->episodes)
        fuzz::require(episode.hasPlayableMediaURL(), "a feed episode has no playable address");
    return 0;
}
