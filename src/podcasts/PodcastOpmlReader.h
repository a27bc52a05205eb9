#pragma once

#include "PodcastOpmlFeedList.h"

#include <core/VeskResult.h>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace vesk {

// Reads the feed addresses out of OPML subscription lists. Documents are
// decoded and repaired like feeds; entity declarations are refused, nesting
// is bounded at 128 levels, and a document broken halfway still yields the
// outlines before the break. Observes the current task's cancellation. Any
// thread.
namespace PodcastOpmlReader {

inline constexpr qsizetype kMaximumFiles = 64;
inline constexpr qsizetype kMaximumURLsPerFile = 1000;
inline constexpr qint64 kMaximumFileBytes = 16 * 1024 * 1024;
inline constexpr int kMaximumDepth = 128;

// The http and https "xmlUrl" (or "xmlurl") addresses of every outline, in
// document order, duplicates included, at most 1000. A document that
// declares an entity, or breaks off (malformed, or nested deeper than 128
// levels) before its first such outline, is refused with a sentence naming
// `fileName`. Fails with the cancellation error when the task is cancelled.
VeskResult<QList<QUrl>> readOutlineFeedURLs(const QByteArray& document, const QString& fileName = {});

// The same addresses; none when the document is refused.
QList<QUrl> outlineFeedURLs(const QByteArray& document);

// The distinct feed addresses (by normalized key) of the first 64 files, in
// the order found, at most `limit`. Paths that are not readable regular
// files of 1 byte to 16 MiB (links included) are passed over; a file over
// 16 MiB and a refused document add their sentence to the refusals. A
// cancelled task gives an empty list, never a partial one.
PodcastOpmlFeedList readFeedURLs(const QStringList& filePaths, qsizetype limit);

// The addresses of `readFeedURLs`.
QList<QUrl> feedURLs(const QStringList& filePaths, qsizetype limit);

} // namespace PodcastOpmlReader

} // namespace vesk
