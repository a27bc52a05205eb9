#pragma once

#include "PodcastEpisode.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace vesk {

// One feed the user follows with the episodes kept from it. Its `id` names
// its folder in the downloads folder. Made through `make`.
struct PodcastSubscription {
    QUuid id;
    QUrl feedURL;
    QString title;  // trimmed; else the feed's host, else "Podcast"; <= 4096 characters
    QString author; // trimmed; <= 4096 characters
    std::optional<QUrl> artworkURL; // only a web address
    QList<PodcastEpisode> episodes; // at most 2000
    QDateTime dateAdded;
    std::optional<QDateTime> lastRefreshed;

    static PodcastSubscription make(const QUuid& id, const QUrl& feedURL, const QString& title, const QString& author,
        const std::optional<QUrl>& artworkURL, QList<PodcastEpisode> episodes, const QDateTime& dateAdded,
        std::optional<QDateTime> lastRefreshed);

    friend bool operator==(const PodcastSubscription&, const PodcastSubscription&) = default;
};

} // namespace vesk
