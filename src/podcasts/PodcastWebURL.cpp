/*
 * Checks validity, scheme, host and size in turn; the first failure refuses the address.
 */
#include "PodcastWebURL.h"

namespace vesk {

namespace {
constexpr qsizetype kMaximumWebURLBytes = 8192;
}

bool isPodcastWebURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (url.host().isEmpty())
        return false;
    // Non-ASCII path characters count as encoded: "é" takes six bytes.
    return url.toEncoded().size() <= kMaximumWebURLBytes;
}

} // namespace vesk
