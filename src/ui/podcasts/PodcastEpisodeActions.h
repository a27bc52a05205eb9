#pragma once

#include "podcasts/PodcastSubscription.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// Which actions the episode list offers for a set of episodes, and on what.
namespace PodcastEpisodeActions {

// First match wins: a running download, then a usable downloaded file.
enum class DownloadState { downloading, downloaded, none };

enum class MenuItem {
    play,
    markPlayed,
    markUnplayed,
    divider,
    cancelDownload,
    revealDownload,
    deleteDownload,
    downloadForOffline,
    openMediaURL,
};

DownloadState downloadState(
    const QUuid& subscriptionID, const PodcastEpisode& episode, const QSet<QString>& downloadingKeys);

// The first episode in stored order whose id is in `ids`; nothing when
// none is.
std::optional<qsizetype> referenceEpisode(const PodcastSubscription& subscription, const QSet<QString>& ids);

// The items of the episode menu, in order, for its reference episode; no
// items without one. The "Mark" item and the download items follow the
// reference episode; what they act on is up to the caller.
QList<MenuItem> menuItems(
    const PodcastSubscription& subscription, const QSet<QString>& ids, const QSet<QString>& downloadingKeys);
QString menuItemText(MenuItem item);

// An id that names no episode of the subscription, or one that is
// downloading or downloaded, cannot be downloaded: what the row shows
// decides, so an episode whose file went outside Vesk can be downloaded
// again at once.
bool isUndownloadable(
    const QString& episodeID, const PodcastSubscription& subscription, const QSet<QString>& downloadingKeys);
// "Download" is enabled while one of `ids` can be downloaded.
bool canDownloadAny(
    const QSet<QString>& ids, const PodcastSubscription& subscription, const QSet<QString>& downloadingKeys);

} // namespace PodcastEpisodeActions

} // namespace vesk
