/*
 * Builds the store's JSON from the inside out: episode objects go into their subscription's array,
 * and subscription objects into the root. The helpers only convert; write does the checking and is
 * the one place that returns an error. A subscription's durations are all checked before it is
 * converted, and bytes are made only once every subscription has passed, so a refused payload
 * yields no partial text.
 */
#include "PodcastStoreJsonWriter.h"

#include <library/LibraryTimestamp.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vesk::PodcastStoreJsonWriter {

namespace {

QString dateText(const QDateTime& date)
{
    return QString::fromLatin1(LibraryTimestamp::format(date));
}

QString urlText(const QUrl& url)
{
    // The encoded form is percent-encoded ASCII, so a space in a path is written as "%20".
    return QString::fromUtf8(url.toEncoded());
}

QJsonObject episodeObject(const PodcastEpisode& episode)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), episode.id);
    object.insert(QStringLiteral("title"), episode.title);
    object.insert(QStringLiteral("mediaURL"), urlText(episode.mediaURL));
    // An absent value leaves its key out altogether; no null is written.
    if (episode.publishedAt)
        object.insert(QStringLiteral("publishedAt"), dateText(*episode.publishedAt));
    if (episode.duration)
        object.insert(QStringLiteral("duration"), *episode.duration);
    object.insert(QStringLiteral("summary"), episode.summary);
    object.insert(QStringLiteral("isPlayed"), episode.isPlayed);
    if (episode.downloadedPath)
        object.insert(QStringLiteral("downloadedPath"), *episode.downloadedPath);
    return object;
}

QJsonObject subscriptionObject(const PodcastSubscription& subscription)
{
    QJsonObject object;
    // QUuid prints its hex digits in lower case, hence toUpper.
    object.insert(QStringLiteral("id"), subscription.id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QStringLiteral("feedURL"), urlText(subscription.feedURL));
    object.insert(QStringLiteral("title"), subscription.title);
    object.insert(QStringLiteral("author"), subscription.author);
    if (subscription.artworkURL)
        object.insert(QStringLiteral("artworkURL"), urlText(*subscription.artworkURL));
    QJsonArray episodes;
    for (const PodcastEpisode& episode : subscription.episodes)
        episodes.append(episodeObject(episode));
    // Written even when empty, so a subscription without episodes still has an "episodes" array.
    object.insert(QStringLiteral("episodes"), episodes);
    object.insert(QStringLiteral("dateAdded"), dateText(subscription.dateAdded));
    if (subscription.lastRefreshed)
        object.insert(QStringLiteral("lastRefreshed"), dateText(*subscription.lastRefreshed));
    return object;
}

} // namespace

VeskResult<QByteArray> write(const PodcastStorePayload& payload)
{
    QJsonArray subscriptions;
    for (const PodcastSubscription& subscription : payload.subscriptions) {
        for (const PodcastEpisode& episode : subscription.episodes) {
            // JSON has no NaN or infinity, and Qt would write either as null. One such duration
            // therefore refuses the whole payload, while an absent one passes.
            if (episode.duration && !std::isfinite(*episode.duration))
                return VeskError::generic(QStringLiteral("A podcast episode duration is not a finite number."));
        }
        subscriptions.append(subscriptionObject(subscription));
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), payload.version);
    root.insert(QStringLiteral("subscriptions"), subscriptions);
    // QJsonObject keeps its keys sorted, so the order of the inserts above does not affect the
    // bytes.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace vesk::PodcastStoreJsonWriter
