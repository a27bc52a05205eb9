/*
 * Checks a typed feed address by its form alone, without contacting the host; strict parsing
 * rejects malformed text instead of repairing it, and every refusal returns nothing.
 */
#include "ui/podcasts/PodcastFeedURLEntry.h"

namespace vesk::PodcastFeedURLEntry {

std::optional<QUrl> acceptedURL(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace vesk::PodcastFeedURLEntry
