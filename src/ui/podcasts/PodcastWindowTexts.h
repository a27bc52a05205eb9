#pragma once

#include "podcasts/PodcastEpisode.h"
#include "podcasts/PodcastSubscription.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace vesk {

// The texts of the podcasts window that follow from the store's values.
namespace PodcastWindowTexts {

inline const QString kNoDate = QStringLiteral("\u2014");
inline const QString kErrorTitle = QStringLiteral("Podcast Error");
inline const QString kUnknownError = QStringLiteral("Unknown error");

// The second line of a sidebar row: the author, else the feed's host, else
// "Podcast".
QString subscriptionSubtitle(const PodcastSubscription& subscription);
// "1 episode", "0 episodes", "12 episodes".
QString episodeCountText(qsizetype count);
// The unplayed count of a sidebar badge in the locale's notation, grouped.
QString unplayedBadgeText(qsizetype count, const QLocale& locale);
// "Updated " and the date with its time, in the locale's short format.
QString updatedText(const QDateTime& lastRefreshed, const QLocale& locale);
// The publication date without its time, or an em dash without a date.
QString episodeDateText(const PodcastEpisode& episode, const QLocale& locale);
// The duration, or an em dash without one.
QString episodeDurationText(const PodcastEpisode& episode);
// The store's status line trimmed; nothing when that leaves it empty.
std::optional<QString> visibleStatusText(const QString& statusText);
// What an OPML import reports: nothing without a failed feed, else
// "Imported 3 subscriptions; 1 feed failed.".
std::optional<QString> opmlImportSummary(int imported, int failed);
// The window's tooltips: feed text shown as it is, never as markup, and
// wrapped to the tooltip's width.
QString plainToolTip(const QString& text);
// The now-playing label.
QString playingText(const QString& episodeTitle);

} // namespace PodcastWindowTexts

} // namespace vesk
