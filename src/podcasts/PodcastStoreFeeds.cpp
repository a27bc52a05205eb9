// Subscribing to feeds, refreshing them, and merging a fetched feed into the
// stored list.

#include "PodcastStore.h"

#include "PodcastFeedError.h"
#include "PodcastFeedService.h"
#include "PodcastListOrder.h"
#include "PodcastRecordLimits.h"
#include "PodcastWebURL.h"

#include <core/VeskTaskContext.h>
#include <core/VeskURLHelpers.h>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace vesk {

namespace {

// Brings feeds into the list and keeps them up to date, telling feeds apart by this normalized key
// instead of the address as typed. Subscribing and refreshing both fetch on a pool thread and
// continue on the main thread, where the result is merged. The list can change while a fetch runs,
// so both look again for the subscription before they merge. A refresh handles one feed at a time,
// each step starting the next when its fetch has come back.
QString feedKey(const QUrl& url)
{
    return normalizedURLKey(QString::fromUtf8(url.toEncoded()));
}

// The cut comes after sorting, so what falls away is the end of the list's order. Episodes kept
// after leaving their feed count towards the limit too.
QList<PodcastEpisode> cappedEpisodes(const QList<PodcastEpisode>& episodes)
{
    QList<PodcastEpisode> ordered = PodcastListOrder::uniqueSortedEpisodes(episodes);
    if (ordered.size() > PodcastRecordLimits::kMaximumEpisodesPerSubscription)
        ordered.resize(PodcastRecordLimits::kMaximumEpisodesPerSubscription);
    return ordered;
}

} // namespace

// Held by a shared pointer because each fetch job keeps its own copy, which lets a job finish
// after the store is gone.
PodcastFeedService& PodcastStore::feedService()
{
    if (!m_feedService)
        m_feedService = std::make_shared<PodcastFeedService>();
    return *m_feedService;
}

// Gives the address back unchanged, so a caller may go on with the one it passed in.
VeskResult<QUrl> PodcastStore::validatedFeedURL(const QUrl& url)
{
    if (!isPodcastWebURL(url))
        return PodcastFeedError::invalidURL();
    return url;
}

// `apply` runs on the main thread, also with a failed or cancelled result, so it must check for
// itself whether the result is still wanted. If the store is gone by then it is not called at all.
void PodcastStore::fetchFeed(const QUrl& url, std::stop_token stop,
    std::function<void(VeskResult<ParsedPodcastFeed>)> apply)
{
    // Called only to make sure that m_feedService exists before it is copied for the job.
    feedService();
    QPointer<PodcastStore> self(this);
    std::shared_ptr<PodcastFeedService> service = m_feedService;
    const std::stop_token shutdown = m_shutdownStop.get_token();
    QThreadPool::globalInstance()->start([self, service, url, stop, shutdown, apply = std::move(apply)]() mutable {
        // The fetch ends when its caller or the store gives up.
        std::stop_source combined;
        // If a token is already stopped, its callback runs here at once and the fetch starts out
        // cancelled. Both callbacks are declared after `combined` and so destroyed before it,
        // which keeps them from reaching a source that no longer exists.
        std::stop_callback byCaller(stop, [&combined] { combined.request_stop(); });
        std::stop_callback byShutdown(shutdown, [&combined] { combined.request_stop(); });
        auto result = std::make_shared<VeskResult<ParsedPodcastFeed>>([&] {
            // The service's call takes no token, so the scope carries the stop to it and has to
            // enclose the whole fetch.
            VeskTaskContext::Scope scope(combined.get_token());
            return service->fetchFeed(url);
        }());
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [self, result, apply = std::move(apply)] {
                if (self)
                    apply(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

// Refusals known beforehand reach `done` before this call returns; the outcome of a fetch reaches
// it later, from the event loop.
void PodcastStore::subscribe(const QUrl& url, std::function<void(VeskStatus)> done, std::stop_token stop)
{
    const auto report = [&done](VeskStatus status) {
        if (done)
            done(std::move(status));
    };
    if (stop.stop_requested() || m_didShutdown)
        return report(VeskError::cancelled());
    const VeskResult<QUrl> validated = validatedFeedURL(url);
    if (!validated)
        return report(validated.error());
    const QString key = feedKey(url);
    // Remembered so that finishSubscribe can tell a subscription removed during the fetch from one
    // that never existed.
    std::optional<QUuid> existingID;
    for (const PodcastSubscription& subscription : m_subscriptions) {
        if (feedKey(subscription.feedURL) == key) {
            existingID = subscription.id;
            break;
        }
    }
    // A known feed is only refreshed and adds no entry, so it passes even when the list is full.
    if (!existingID && m_subscriptions.size() >= PodcastRecordLimits::kMaximumSubscriptions)
        return report(PodcastFeedError::subscriptionLimit());
    const QString host = url.host();
    const QString loadingText
        = QStringLiteral("Loading ") + (host.isEmpty() ? QString::fromUtf8(url.toEncoded()) : host) + QChar(0x2026);
    setStatusText(loadingText);
    fetchFeed(url, stop, [this, url, key, existingID, loadingText, stop, done](VeskResult<ParsedPodcastFeed> fetched) {
        finishSubscribe(url, key, existingID, loadingText, std::move(fetched), stop, done);
    });
}

void PodcastStore::finishSubscribe(const QUrl& url, const QString& key, std::optional<QUuid> existingID,
    const QString& loadingText, VeskResult<ParsedPodcastFeed> fetched, std::stop_token stop,
    const std::function<void(VeskStatus)>& done)
{
    const auto end = [&](VeskStatus status) {
        // Only the loading text of this call is taken back.
        if (m_statusText == loadingText)
            releaseStatusLine();
        if (done)
            done(std::move(status));
    };
    if (!fetched)
        return end(fetched.error());
    if (stop.stop_requested() || m_didShutdown)
        return end(VeskError::cancelled());
    const auto sameFeed = [&](const PodcastSubscription& s) { return feedKey(s.feedURL) == key; };
    // Removed while its feed was loading: it stays removed.
    if (existingID
        && std::none_of(m_subscriptions.begin(), m_subscriptions.end(),
            [&](const PodcastSubscription& s) { return s.id == *existingID; }))
        return end({});
    // Checked again because other feeds may have been added during the fetch: with one place left,
    // two calls can both pass the first check, and the second to come back is refused here. A feed
    // that got into the list meanwhile is merged instead.
    if (m_subscriptions.size() >= PodcastRecordLimits::kMaximumSubscriptions
        && std::none_of(m_subscriptions.begin(), m_subscriptions.end(), sameFeed))
        return end(PodcastFeedError::subscriptionLimit());
    applyParsedFeed(*fetched, url);
    end({});
}

void PodcastStore::applyParsedFeed(const ParsedPodcastFeed& feed, const QUrl& feedURL)
{
    const QString key = feedKey(feedURL);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto found = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
        [&](const PodcastSubscription& s) { return feedKey(s.feedURL) == key; });
    if (found != m_subscriptions.end()) {
        // Refers to the element that is replaced below; the new record is built completely from it
        // before the assignment overwrites it.
        const PodcastSubscription& current = *found;
        QHash<QString, bool> played;
        QHash<QString, QString> downloaded;
        for (const PodcastEpisode& episode : current.episodes) {
            // If an id is stored twice, the first entry decides its flag and file.
            if (played.contains(episode.id))
                continue;
            played.insert(episode.id, episode.isPlayed);
            if (episode.downloadedPath)
                downloaded.insert(episode.id, *episode.downloadedPath);
        }
        // With A (played) and B (downloaded) stored and B and C in the feed, this becomes B with
        // its file, C unplayed, and A still played.
        QList<PodcastEpisode> combined;
        combined.reserve(feed.episodes.size() + current.episodes.size());
        QSet<QString> parsedIDs;
        for (PodcastEpisode episode : feed.episodes) {
            parsedIDs.insert(episode.id);
            episode.isPlayed = played.value(episode.id, false);
            const auto path = downloaded.constFind(episode.id);
            episode.downloadedPath
                = path == downloaded.constEnd() ? std::nullopt : std::optional<QString>(*path);
            combined.append(std::move(episode));
        }
        // Episodes that left the feed stay, with their flags and files.
        for (const PodcastEpisode& episode : current.episodes) {
            if (!parsedIDs.contains(episode.id))
                combined.append(episode);
        }
        *found = PodcastSubscription::make(current.id, feedURL, feed.title.isEmpty() ? current.title : feed.title,
            feed.author.isEmpty() ? current.author : feed.author,
            feed.artworkURL ? feed.artworkURL : current.artworkURL, cappedEpisodes(combined), current.dateAdded, now);
    } else {
        m_subscriptions.append(PodcastSubscription::make(QUuid::createUuid(), feedURL, feed.title, feed.author,
            feed.artworkURL, cappedEpisodes(feed.episodes), now, now));
    }
    // Sorting moves entries, so `found` no longer points to this feed afterwards.
    PodcastListOrder::sortSubscriptions(m_subscriptions);
    Q_EMIT subscriptionsChanged();
    schedulePersistence();
}

void PodcastStore::refreshAll()
{
    if (m_didShutdown || m_isRefreshing || m_isImportingOPML || m_subscriptions.isEmpty())
        return;
    if (m_refreshStop.stop_possible())
        m_refreshStop.request_stop();
    // A source that was stopped stays stopped, so each refresh gets its own; tokens of an earlier
    // run keep referring to the old one.
    m_refreshStop = std::stop_source();
    m_refreshGeneration = QUuid::createUuid();
    // A copy of ids and addresses, because each merged feed re-sorts the list and an index into it
    // would not stay with its feed.
    QList<QPair<QUuid, QUrl>> targets;
    targets.reserve(m_subscriptions.size());
    for (const PodcastSubscription& subscription : m_subscriptions)
        targets.append({subscription.id, subscription.feedURL});
    setRefreshing(true);
    setStatusText(QStringLiteral("Refreshing podcasts") + QChar(0x2026));
    runRefresh(std::move(targets), 0, 0, m_refreshGeneration);
}

// Handles the target at `index` and calls itself from the fetch's result with the next one. A run
// that is no longer current returns without touching the refreshing flag or the status line.
void PodcastStore::runRefresh(QList<QPair<QUuid, QUrl>> targets, qsizetype index, int failures, QUuid generation)
{
    const std::stop_token stop = m_refreshStop.get_token();
    const auto isCurrent = [this, generation, stop] {
        return !m_didShutdown && !stop.stop_requested() && m_refreshGeneration == generation;
    };
    if (!isCurrent())
        return;
    if (index >= targets.size()) {
        setRefreshing(false);
        // Two failures among five feeds leave "2 feeds could not be refreshed." on the line; only
        // a run without failures gives the line back to running downloads.
        if (failures == 0)
            releaseStatusLine();
        else
            setStatusText(QString::number(failures) + (failures == 1 ? QStringLiteral(" feed") : QStringLiteral(" feeds"))
                + QStringLiteral(" could not be refreshed."));
        return;
    }
    setStatusText(QStringLiteral("Refreshing %1 of %2").arg(index + 1).arg(targets.size()) + QChar(0x2026));
    // Copied out before `targets` is moved into the callback.
    const QUuid id = targets.at(index).first;
    const QUrl url = targets.at(index).second;
    fetchFeed(url, stop,
        [this, targets = std::move(targets), index, failures, generation, isCurrent, id, url](
            VeskResult<ParsedPodcastFeed> fetched) mutable {
            if (!isCurrent())
                return;
            if (!fetched) {
                ++failures;
            } else if (std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                           [&](const PodcastSubscription& s) { return s.id == id; })) {
                applyParsedFeed(*fetched, url);
            }
            runRefresh(std::move(targets), index + 1, failures, generation);
        });
}

} // namespace vesk
