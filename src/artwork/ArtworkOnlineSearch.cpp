/*
 * Builds the search address and runs one whole search on the calling thread: fetch the answer,
 * decode it, keep the matching results, then download their images until one decodes. The origin
 * filled in by the first fetch governs the image fetches.
 */
#include "ArtworkOnlineSearch.h"

#include "ArtworkDecodability.h"
#include "ArtworkFetch.h"
#include "ArtworkImageURLs.h"
#include "ArtworkSearchCandidate.h"
#include "ArtworkSearchMatch.h"
#include "ArtworkSearchResponse.h"

#include "core/VeskTaskContext.h"

namespace vesk {

std::optional<QUrl> ArtworkOnlineSearch::searchURL(const QUrl& serviceURL, const QString& term)
{
    if (!serviceURL.isValid() || serviceURL.host().isEmpty())
        return std::nullopt;
    QUrl url = serviceURL;
    QString path = url.path();
    // Trailing slashes go first, so a service path of "/api/" gives "/api/search" and not
    // "/api//search".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/search"));
    // Every value is percent-encoded, so no term can add or change an item.
    const QByteArray query = "term=" + QUrl::toPercentEncoding(term) + "&media=music&entity=song&limit=12";
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

ArtworkSearchOutcome ArtworkOnlineSearch::run(VeskBoundedNetworkSession& session, const QUrl& url,
    const ArtworkSearchCandidate& candidate)
{
    // The image addresses come from the answer, and may lead only where
    // the answer's own server may send Vesk.
    VeskNetworkOrigin imageOrigin;
    const auto body = fetchArtworkData(session, url, kMaxResponseBytes, VeskNetworkOrigin::user(), &imageOrigin);
    if (!body || VeskTaskContext::isCancelled())
        return ArtworkSearchOutcome::failed();
    const auto results = ArtworkSearchResponse::decode(*body);
    if (!results)
        return ArtworkSearchOutcome::failed();

    // These point into `results`, which must stay alive and unchanged while they are used.
    QList<const ArtworkSearchResult*> matches;
    for (const ArtworkSearchResult& result : *results) {
        if (artworkResultMatches(candidate, result))
            matches.append(&result);
    }
    // ArtworkProvider remembers a missing answer, so a cancelled search must not report one.
    if (matches.isEmpty())
        return VeskTaskContext::isCancelled() ? ArtworkSearchOutcome::failed() : ArtworkSearchOutcome::missing();

    int attempts = 0;
    // The download limit spans all results: if each offers four addresses, the first result gets
    // four attempts, the second two and the others none.
    for (qsizetype i = 0; i < matches.size() && i < kMaxMatchedResults; ++i) {
        for (const QUrl& imageURL : artworkURLs(*matches[i])) {
            if (VeskTaskContext::isCancelled() || attempts >= kMaxDownloadAttempts)
                return ArtworkSearchOutcome::failed();
            // Counted before the fetch, so failed downloads use up attempts too.
            ++attempts;
            auto image = fetchArtworkData(session, imageURL, kMaxArtworkBytes, imageOrigin);
            if (image && isDecodableArtworkData(*image))
                return VeskTaskContext::isCancelled() ? ArtworkSearchOutcome::failed()
                                                      : ArtworkSearchOutcome::found(std::move(*image));
        }
    }
    return ArtworkSearchOutcome::failed();
}

} // namespace vesk
