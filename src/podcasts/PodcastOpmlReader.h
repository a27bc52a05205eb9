#pragma once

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

// The http and https "xmlUrl" (or "xmlurl") addresses of every outline, in
// document order, duplicates included, at most 1000.
QList<QUrl> outlineFeedURLs(const QByteArray& document);

// The distinct feed addresses (by normalized key) of the first 64 files, in
// the order found, at most `limit`. Paths that are not readable regular
// files of 1 byte to 16 MiB (links included) are passed over. A cancelled
// task gives an empty list, never a partial one.
QList<QUrl> feedURLs(const QStringList& filePaths, qsizetype limit);

} // namespace PodcastOpmlReader

} // namespace vesk
