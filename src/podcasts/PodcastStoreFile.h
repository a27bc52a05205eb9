#pragma once

#include "PodcastStorePayload.h"

#include <core/VeskPersistenceLoad.h>
#include <core/VeskResult.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// The podcast store's file "Podcasts.json" and the downloads folder beside
// it, both in the data folder.
namespace PodcastStoreFile {

QString storageFilePath(const QString& dataDirectory);
QString downloadsDirectoryPath(const QString& dataDirectory);
// For each id, the downloads folder with the id's upper-case UUID appended.
QStringList downloadFolderPaths(const QString& downloadsDirectory, const QList<QUuid>& subscriptionIDs);

// "The podcast list could not be read; a copy was kept."
QString unreadableListMessage();

struct LoadedList {
    QList<PodcastSubscription> subscriptions; // cleaned, in subscription order
    // Set when a store file existed but no copy could be read: the refused
    // copy stays on disk until the first save sets it aside.
    QString statusText;
    // Episode files found in place that the saved list did not record yet:
    // the list changed and is to be saved.
    qsizetype adoptedDownloads = 0;
};

// Reads the store file (or its backup) through the crash-safe loader and
// cleans what it read. Never fails: problems give an empty list.
LoadedList load(const QString& storageFile, const QString& downloadsDirectory);

// Drops subscriptions whose feed is not a web address or repeats an earlier
// feed key (`seenFeedKeys` is updated), episodes without a playable address
// or with a repeated id, and downloaded paths outside the downloads folder or
// naming no usable file.
std::optional<PodcastSubscription> sanitizedSubscription(const PodcastSubscription& subscription,
    QSet<QString>& seenFeedKeys, const QString& downloadsDirectory);

// Records the episode files that downloads moved into the subscription's
// folder for episodes that record none: the list is saved a little after
// downloads end, so a process killed meanwhile leaves finished files the
// saved list does not name. A download is moved under its episode's name only
// whole, once its length was checked; whatever is still being written lies
// under a staging name, which is never taken. A file is taken for the
// episode whose id hash it carries, with an extension that episode's
// download could have; it must be usable (a regular file of 1 byte to
// 8 GiB) and named by no other episode. Returns how many were taken.
qsizetype adoptUnrecordedDownloads(PodcastSubscription& subscription, const QString& downloadsDirectory);

// Whether the texts of the list (titles, authors, episode ids, titles,
// summaries and downloaded paths) add up to more than 16 MiB of UTF-8.
bool exceedsTextBudget(const QList<PodcastSubscription>& subscriptions);

// Encodes and writes the payload crash-safely. When the texts or the
// encoded file would be over 16 MiB, the summaries of the oldest episodes are
// dropped until it fits, rather than never saving again; a save that still
// does not fit or fails to write is returned as an error.
VeskStatus writePayload(const PodcastStorePayload& payload, const QString& storageFile);

} // namespace PodcastStoreFile

} // namespace vesk
