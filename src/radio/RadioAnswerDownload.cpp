/*
 * Builds GET requests and turns a download, which the session leaves in a temporary file, into a
 * body in memory or an error. fetch judges the status first, then the announced length, then the
 * bytes in the file, and removes the file before returning.
 */
#include "RadioAnswerDownload.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskBoundedNetworkSession.h>
#include <core/VeskNetworkError.h>
#include <core/VeskUserAgent.h>

#include <QFileInfo>

namespace vesk::RadioAnswerDownload {

VeskNetworkRequest makeRequest(const QUrl& url, const QByteArray& accept)
{
    VeskNetworkRequest request;
    request.url = url;
    request.headers = {
        { QByteArrayLiteral("User-Agent"), veskUserAgent().toUtf8() },
        { QByteArrayLiteral("Accept"), accept },
    };
    return request;
}

VeskResult<QByteArray> fetch(VeskBoundedNetworkSession& session, const VeskNetworkRequest& request,
    qint64 maximumBytes, const std::function<VeskError(int)>& statusError, const VeskError& tooLarge,
    VeskNetworkOrigin* bodyOrigin)
{
    auto download = session.download(request, maximumBytes);
    if (!download) {
        if (VeskNetworkError::is(download.error(), VeskBoundedNetworkDownloadError::responseTooLarge))
            return tooLarge;
        return download.error();
    }
    const VeskNetworkResponse& response = download->response;
    // Filled in before the status is judged, so an answer with an error status sets it too; a
    // failed download leaves it untouched.
    if (bodyOrigin)
        *bodyOrigin = VeskNetworkOrigin::namedByDocumentFrom(response);
    // The default for what the branches below leave unset: with a limit of 1,000, an announced
    // length of 1,200 keeps this error and the file is not read.
    VeskResult<QByteArray> result = tooLarge;
    if (response.statusCode < 200 || response.statusCode > 299)
        result = statusError(response.statusCode);
    else if (response.expectedContentLength <= maximumBytes) {
        if (auto body = VeskAtomicPersistence::readBoundedFile(download->temporaryPath, maximumBytes))
            result = std::move(*body);
        else if (QFileInfo(download->temporaryPath).size() == 0)
            result = QByteArray(); // an empty answer is empty, not too large
    }
    (void)VeskAtomicPersistence::removeItemIfPresent(download->temporaryPath);
    return result;
}

} // namespace vesk::RadioAnswerDownload
