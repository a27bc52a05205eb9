/*
 * Downloads one address into a temporary file and reads it back within the byte limit. The scheme
 * and the limit are checked before any request is made; cancellation, status and announced length
 * are checked before the file is read.
 */
#include "ArtworkFetch.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskBoundedNetworkSession.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUserAgent.h"

namespace vesk {

std::optional<QByteArray> fetchArtworkData(VeskBoundedNetworkSession& session, const QUrl& url, qint64 maximumBytes,
    const VeskNetworkOrigin& origin, VeskNetworkOrigin* bodyOrigin)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || maximumBytes <= 0)
        return std::nullopt;
    VeskNetworkRequest request;
    request.url = url;
    request.headers = {
        {QByteArrayLiteral("User-Agent"), veskUserAgent().toUtf8()},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json, image/*;q=0.9, */*;q=0.5")},
    };
    request.origin = origin;
    auto download = session.download(request, maximumBytes);
    if (!download)
        return std::nullopt;
    const VeskNetworkResponse& response = download->response;
    // Filled for any response, even one whose status is refused below; left untouched when the
    // download itself gives nothing.
    if (bodyOrigin)
        *bodyOrigin = VeskNetworkOrigin::namedByDocumentFrom(response);
    std::optional<QByteArray> body;
    // The announced length is only a first filter; the bounded read applies the limit to the file
    // itself.
    if (!VeskTaskContext::isCancelled() && response.statusCode >= 200 && response.statusCode <= 299
        && response.expectedContentLength <= maximumBytes) {
        // Refuses anything but a regular file of 1 to the limit.
        body = VeskAtomicPersistence::readBoundedFile(download->temporaryPath, maximumBytes);
    }
    (void)VeskAtomicPersistence::removeItemIfPresent(download->temporaryPath);
    return body;
}

} // namespace vesk
