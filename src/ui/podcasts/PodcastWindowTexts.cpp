/*
 * Turns podcast values into the strings the window shows and supplies the fallbacks for missing
 * ones. The functions keep no state, and those that format dates convert them to local time first.
 */
#include "ui/podcasts/PodcastWindowTexts.h"

#include "ui/common/PlainToolTip.h"

namespace vesk::PodcastWindowTexts {

namespace {
QString plural(qsizetype count, const QString& noun)
{
    // Just the count 1 drops the "s", so 0 gives "0 feeds".
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}
} // namespace

QString subscriptionSubtitle(const PodcastSubscription& subscription)
{
    if (!subscription.author.isEmpty())
        return subscription.author;
    const QString host = subscription.feedURL.host();
    return host.isEmpty() ? QStringLiteral("Podcast") : host;
}

QString episodeCountText(qsizetype count)
{
    return plural(count, QStringLiteral("episode"));
}

QString unplayedBadgeText(qsizetype count, const QLocale& locale)
{
    // The change is made on a copy: clearing the flag that omits separators makes 1234 read
    // "1,234" in a US English locale, even if the given locale leaves them out.
    QLocale grouping = locale;
    grouping.setNumberOptions(grouping.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouping.toString(qint64(count));
}

QString updatedText(const QDateTime& lastRefreshed, const QLocale& locale)
{
    return QStringLiteral("Updated ") + locale.toString(lastRefreshed.toLocalTime(), QLocale::ShortFormat);
}

QString episodeDateText(const PodcastEpisode& episode, const QLocale& locale)
{
    // Either an absent date or one that is present but invalid gives the dash.
    if (!episode.publishedAt || !episode.publishedAt->isValid())
        return kNoDate;
    // The conversion comes before date() because it can change the day: 23:30 UTC is already the
    // next day at UTC+1.
    return locale.toString(episode.publishedAt->toLocalTime().date(), QLocale::ShortFormat);
}

QString episodeDurationText(const PodcastEpisode& episode)
{
    const QString text = episode.durationText();
    return text.isEmpty() ? kNoDate : text;
}

std::optional<QString> visibleStatusText(const QString& statusText)
{
    const QString trimmed = statusText.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> opmlImportSummary(int imported, int failed)
{
    // A fully successful import reports nothing; 0 imported and 2 failed give "Imported 0
    // subscriptions; 2 feeds failed."
    if (failed <= 0)
        return std::nullopt;
    return QStringLiteral("Imported ") + plural(imported, QStringLiteral("subscription")) + QStringLiteral("; ")
        + plural(failed, QStringLiteral("feed")) + QStringLiteral(" failed.");
}

QString plainToolTip(const QString& text)
{
    // The qualified name picks the shared helper, not this function of the same name.
    return vesk::plainToolTip(text, ToolTipLines::wrapped);
}

QString playingText(const QString& episodeTitle)
{
    return QStringLiteral("Playing: ") + episodeTitle;
}

} // namespace vesk::PodcastWindowTexts
