#include "RadioRemotePlaylistResolver.h"

#include "RadioPlaylistParser.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskBoundedNetworkSession.h>
#include <core/VeskNetworkError.h>
#include <core/VeskTaskContext.h>
#include <core/VeskText.h>
#include <core/VeskUserAgent.h>
#include <core/VeskUuid.h>

namespace vesk {

namespace {

// Failures of this resolver are generic errors whose path names the failure,
// so callers can tell them apart from the network layer's.
const QString kFailurePath = QStringLiteral("vesk:radio-remote-playlist");

} // namespace

VeskError RadioRemotePlaylistResolver::error(Failure failure, int statusCode)
{
    VeskError result;
    result.domain = VeskError::Domain::Generic;
    result.code = static_cast<int>(failure);
    result.path = kFailurePath;
    switch (failure) {
    case Failure::serverStatus:
        result.message = QStringLiteral("The remote playlist returned HTTP %1.").arg(statusCode);
        break;
    case Failure::invalidResponse:
        result.message = QStringLiteral("The remote playlist returned an invalid response.");
        break;
    case Failure::responseTooLarge:
        result.message = QStringLiteral("The remote playlist exceeded the 2 MB safety limit.");
        break;
    case Failure::noStreamFound:
        result.message = QStringLiteral("The remote playlist contains no usable HTTP or HTTPS stream.");
        break;
    }
    return result;
}

bool RadioRemotePlaylistResolver::is(const VeskError& error, Failure failure)
{
    return error.domain == VeskError::Domain::Generic && error.path == kFailurePath
        && error.code == static_cast<int>(failure);
}

VeskResult<InternetRadioStation> RadioRemotePlaylistResolver::resolve(const QUrl& playlistURL) const
{
    VeskBoundedNetworkSession session(
        VeskBoundedNetworkSession::makeConfiguration(kRequestTimeoutSeconds, kResourceTimeoutSeconds));
    VeskNetworkRequest request;
    request.url = playlistURL;
    request.headers = {
        { QByteArrayLiteral("User-Agent"), veskUserAgent().toUtf8() },
        { QByteArrayLiteral("Accept"), QByteArrayLiteral("audio/x-mpegurl, audio/x-scpls, text/plain, */*;q=0.1") },
    };
    auto download = session.download(request, kMaximumBytes);
    if (!download) {
        if (VeskNetworkError::is(download.error(), VeskBoundedNetworkDownloadError::responseTooLarge))
            return error(Failure::responseTooLarge);
        return download.error();
    }
    const QString temporaryPath = download->temporaryPath;
    const VeskNetworkResponse& response = download->response;
    std::optional<QByteArray> body;
    std::optional<VeskError> failure;
    if (response.statusCode < 200 || response.statusCode > 299)
        failure = error(Failure::serverStatus, response.statusCode);
    else if (response.expectedContentLength > kMaximumBytes)
        failure = error(Failure::responseTooLarge);
    else if (!(body = VeskAtomicPersistence::readBoundedFile(temporaryPath, kMaximumBytes)))
        failure = error(Failure::responseTooLarge);
    (void)VeskAtomicPersistence::removeItemIfPresent(temporaryPath);
    if (failure)
        return *failure;

    const QString text = VeskText::decodeUtf8OrLatin1(*body);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    // An HLS playlist is the stream itself; its entries are segments or
    // variants that only a player of HLS can follow.
    if (RadioPlaylistParser::isHttpLiveStreamingPlaylist(text)) {
        if (!isAcceptedRadioStreamURL(playlistURL))
            return error(Failure::noStreamFound);
        return InternetRadioStation::make(makeUuid(), QString(), playlistURL, std::nullopt, std::nullopt, QString(),
            {}, QString(), std::nullopt, std::nullopt, false, QDateTime::currentDateTimeUtc());
    }
    // Relative entries resolve against the folder of the address asked for,
    // even after a redirect.
    auto stations = RadioPlaylistParser::parse(text, playlistURL.resolved(QUrl(QStringLiteral("."))));
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    if (stations.isEmpty())
        return error(Failure::noStreamFound);
    return stations.first();
}

} // namespace vesk
