#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

// The readings of feed element texts. Pure; any thread.
namespace PodcastFeedValues {

// No-break spaces as spaces, runs of whitespace as one space, trimmed.
QString collapsedWhitespace(QStringView text);

// An internet date-time ("2024-03-05T10:00:00Z", no fraction of a second) or
// one of "Tue, 05 Mar 2024 10:00:00 +0000", "Tue, 5 Mar 2024 10:00:00 +0000",
// "05 Mar 2024 10:00:00 +0000" and "2024-03-05 10:00:00 +0000" (English
// names; the zone as +hhmm, +hh:mm, or one of RFC 822's names: UT, GMT, EST,
// EDT, CST, CDT, MST, MDT, PST, PDT and the military letters; UTC as well).
// Nothing otherwise.
std::optional<QDateTime> date(QStringView text);

// "s", "m:s" or "h:m:s" with non-negative decimal parts, all but the first
// below 60, as seconds. Nothing otherwise.
std::optional<double> duration(QStringView text);

// The text of an HTML fragment: tags as spaces, whitespace collapsed, and the
// references &amp; &lt; &gt; &quot; &#39; replaced once each, in that order.
QString plainText(QStringView html);

} // namespace PodcastFeedValues

} // namespace vesk
