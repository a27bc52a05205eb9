/*
 * Turns the image addresses of a search result into an ordered list of downloads to try.
 * artworkURLs passes each given address through upgradedArtworkURL, puts the large form ahead of
 * the given one and drops repeats. validatedArtworkURL is a separate check on a single address.
 * The functions share only constants.
 */
#include "ArtworkImageURLs.h"

#include "ArtworkSearchResponse.h"

#include "core/VeskURLHelpers.h"

#include <QSet>

namespace vesk {

namespace {

constexpr qsizetype kMaxURLBytes = 8192;
const QLatin1StringView kStoreDomain("apple.com");
const QLatin1StringView kImageDomain("mzstatic.com");

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isStoreHost(const QString& host)
{
    // The dot in front of the domain keeps a host such as "notapple.com" from passing as a
    // subdomain.
    return host == kStoreDomain || host.endsWith(QLatin1Char('.') + kStoreDomain)
        || host.endsWith(QLatin1Char('.') + kImageDomain);
}

} // namespace

std::optional<QUrl> validatedArtworkURL(const std::optional<QUrl>& url)
{
    if (!url || !url->isValid() || !isWebScheme(*url) || url->host().isEmpty()
        || url->toEncoded().size() > kMaxURLBytes)
        return std::nullopt;
    if (url->scheme().toLower() == QLatin1String("https") || !isStoreHost(url->host().toLower()))
        return url;
    QUrl secure = *url;
    secure.setScheme(QStringLiteral("https"));
    return secure.isValid() ? secure : *url;
}

std::optional<QUrl> upgradedArtworkURL(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    QString text = QString::fromUtf8(url->toEncoded());
    // ".../100x100bb.jpg" becomes ".../600x600bb.jpg". None of the new sizes contains a pattern
    // searched for later, so no address is rewritten twice.
    text.replace(QLatin1String("100x100bb"), QLatin1String("600x600bb"))
        .replace(QLatin1String("100x100-999"), QLatin1String("600x600-999"))
        .replace(QLatin1String("60x60bb"), QLatin1String("600x600bb"))
        .replace(QLatin1String("60x60-50"), QLatin1String("600x600-999"));
    QUrl upgraded(text, QUrl::StrictMode);
    if (!upgraded.isValid())
        upgraded = *url;
    if (!isWebScheme(upgraded))
        return std::nullopt;
    return upgraded;
}

QList<QUrl> artworkURLs(const ArtworkSearchResult& result)
{
    QList<QUrl> urls;
    QSet<QString> seen;
    const auto append = [&](const std::optional<QUrl>& url) {
        if (!url)
            return;
        // An address that names no known size equals its own upgraded form and is listed once.
        if (seen.contains(normalizedURLKey(QString::fromUtf8(url->toEncoded()))))
            return;
        seen.insert(normalizedURLKey(QString::fromUtf8(url->toEncoded())));
        urls.append(*url);
    };
    // If the two given addresses differ only in "100x100bb" and "60x60bb", both upgrade to the
    // same address, and the list holds three: 600, 100, 60.
    for (const std::optional<QUrl>& given : {result.artworkUrl100, result.artworkUrl60}) {
        if (!given)
            continue;
        append(upgradedArtworkURL(given));
        append(given);
    }
    return urls;
}

} // namespace vesk
