/*
 * Works out from an episode's data and the set of running download keys what can be done with it.
 * The download state is decided in one function, which both the menu and the check for a single
 * episode build on. The check for a whole selection applies the same rules in a cheaper order
 * instead of calling it. Nothing here keeps state or changes the store, so an answer holds only
 * for the arguments it was given.
 */
#include "ui/podcasts/PodcastEpisodeActions.h"

#include "podcasts/PodcastStore.h"

#include <algorithm>

namespace vesk::PodcastEpisodeActions {

DownloadState downloadState(
    const QUuid& subscriptionID, const PodcastEpisode& episode, const QSet<QString>& downloadingKeys)
{
    // Asked before the episode's own record, so a running download counts as downloading even if a
    // usable file from before is still there.
    if (downloadingKeys.contains(PodcastStore::downloadKey(subscriptionID, episode.id)))
        return DownloadState::downloading;
    if (episode.isDownloaded())
        return DownloadState::downloaded;
    return DownloadState::none;
}

std::optional<qsizetype> referenceEpisode(const PodcastSubscription& subscription, const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < subscription.episodes.size(); ++i) {
        if (ids.contains(subscription.episodes[i].id))
            return i;
    }
    return std::nullopt;
}

QList<MenuItem> menuItems(
    const PodcastSubscription& subscription, const QSet<QString>& ids, const QSet<QString>& downloadingKeys)
{
    const std::optional<qsizetype> reference = referenceEpisode(subscription, ids);
    if (!reference)
        return {};
    const PodcastEpisode& episode = subscription.episodes[*reference];
    QList<MenuItem> items{MenuItem::play, episode.isPlayed ? MenuItem::markUnplayed : MenuItem::markPlayed,
        MenuItem::divider};
    // Exactly one branch runs, so cancelling is never offered beside deleting or starting a
    // download.
    switch (downloadState(subscription.id, episode, downloadingKeys)) {
    case DownloadState::downloading: items << MenuItem::cancelDownload; break;
    case DownloadState::downloaded: items << MenuItem::revealDownload << MenuItem::deleteDownload; break;
    case DownloadState::none: items << MenuItem::downloadForOffline; break;
    }
    items << MenuItem::divider << MenuItem::openMediaURL;
    return items;
}

QString menuItemText(MenuItem item)
{
    switch (item) {
    case MenuItem::play: return QStringLiteral("Play");
    case MenuItem::markPlayed: return QStringLiteral("Mark Played");
    case MenuItem::markUnplayed: return QStringLiteral("Mark Unplayed");
    case MenuItem::divider: return QString();
    case MenuItem::cancelDownload: return QStringLiteral("Cancel Download");
    // The desktop's file manager stands where other systems have their own.
    case MenuItem::revealDownload: return QStringLiteral("Reveal Download in File Manager");
    case MenuItem::deleteDownload: return QStringLiteral("Delete Download");
    case MenuItem::downloadForOffline: return QStringLiteral("Download for Offline Playback");
    case MenuItem::openMediaURL: return QStringLiteral("Open Media URL");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new item lacks its text.
    return QString();
}

bool isUndownloadable(
    const QString& episodeID, const PodcastSubscription& subscription, const QSet<QString>& downloadingKeys)
{
    for (const PodcastEpisode& episode : subscription.episodes) {
        if (episode.id == episodeID)
            return downloadState(subscription.id, episode, downloadingKeys) != DownloadState::none;
    }
    // No episode has this id, for instance because it was removed while still selected, so there
    // is nothing to download.
    return true;
}

bool canDownloadAny(
    const QSet<QString>& ids, const PodcastSubscription& subscription, const QSet<QString>& downloadingKeys)
{
    // One pass over the episodes: a selection of thousands is not matched
    // against the list once per id. The files are looked at only when no
    // episode without a record settles it, and only until one is missing.
    if (ids.isEmpty())
        return false;
    QSet<QString> seen;
    // Points into the subscription's own list, which stays unchanged for the length of this call.
    QList<const PodcastEpisode*> recorded;
    for (const PodcastEpisode& episode : subscription.episodes) {
        if (!ids.contains(episode.id) || seen.contains(episode.id))
            continue;
        // The first episode with an id decides for it, as `isUndownloadable` does.
        seen.insert(episode.id);
        // With two ids, the first downloading and the second without a record, the first is passed
        // over here and the second returns true below before any file is looked at.
        if (downloadingKeys.contains(PodcastStore::downloadKey(subscription.id, episode.id)))
            continue;
        if (!episode.recordsDownload())
            return true;
        recorded.append(&episode);
    }
    // What is left has a record and no running download, so one missing file is enough. An empty
    // list gives false, which covers a selection that is wholly downloading or matches no episode.
    return std::any_of(recorded.begin(), recorded.end(), [](const PodcastEpisode* episode) {
        return !episode->isDownloaded();
    });
}

} // namespace vesk::PodcastEpisodeActions
