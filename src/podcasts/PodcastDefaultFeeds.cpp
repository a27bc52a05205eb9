/*
 * Builds the podcast subscriptions a new user starts with from a fixed table of addresses and
 * titles. Each row passes through the same address check before it becomes a record, and the
 * finished list is kept in a function-local static that later calls share.
 */
#include "PodcastDefaultFeeds.h"

#include <QDateTime>
#include <QUuid>

namespace vesk::PodcastDefaultFeeds {

std::optional<PodcastSubscription> defaultSubscription(const QString& feedURL, const QString& title)
{
    // Strict parsing makes a malformed address invalid instead of having QUrl repair it. The host
    // is tested separately because an address such as "https:/feed.xml" parses as valid yet names
    // no host.
    const QUrl url(feedURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return PodcastSubscription::make(
        QUuid::createUuid(), url, title, QString(), std::nullopt, {}, QDateTime::currentDateTimeUtc(), std::nullopt);
}

const QList<PodcastSubscription>& defaultSubscriptions()
{
    // The initializer runs on the first call, and the language makes concurrent first calls wait
    // for it. The ids are random, so they stay the same within one process but differ in the next.
    static const QList<PodcastSubscription> subscriptions = [] {
        const std::pair<const char*, const char*> feeds[] = {
            {"https://feeds.npr.org/500005/podcast.xml", "News Now"},
            {"https://feeds.npr.org/510289/podcast.xml", "Planet Money"},
            {"https://feeds.npr.org/510298/podcast.xml", "TED Radio Hour"},
            {"https://podcasts.files.bbci.co.uk/p02nq0gn.rss", "Global News Podcast"},
            {"https://podcasts.files.bbci.co.uk/b006qykl.rss", "In Our Time"},
            {"https://www.sciencefriday.com/feed/podcast/science-friday/", "Science Friday"},
            {"https://changelog.com/podcast/feed", "The Changelog"},
            {"https://talkpython.fm/episodes/rss", "Talk Python To Me"},
            {"https://feeds.twit.tv/twit.xml", "This Week in Tech"},
            {"https://feeds.fireside.fm/linuxunplugged/rss", "LINUX Unplugged"},
            {"https://latenightlinux.com/feed/mp3", "Late Night Linux"},
            {"https://feeds.fireside.fm/selfhosted/rss", "Self-Hosted"},
        };
        QList<PodcastSubscription> list;
        for (const auto& [url, title] : feeds) {
            // A row whose address is refused is skipped, so the list can be shorter than the
            // table.
            if (auto subscription = defaultSubscription(QString::fromLatin1(url), QString::fromUtf8(title)))
                list.append(std::move(*subscription));
        }
        return list;
    }();
    return subscriptions;
}

} // namespace vesk::PodcastDefaultFeeds
