/*
 * Downloads a playlist within fixed size and time limits and picks one station from it. An HLS
 * playlist becomes a station at its own address, while other texts are parsed into stations,
 * filtered by where the playlist came from, and the first one left is returned. Cancellation is
 * checked after decoding and again after parsing.
 */
#include "RadioRemotePlaylistResolver.h"

#include "RadioAnswerDownload.h"
#include "RadioPlaylistStations.h"
#include "RadioServiceError.h"

#include <core/VeskBoundedNetworkSession.h>
#include <core/VeskNetworkAddressScope.h>
#include <core/VeskTaskContext.h>
#include <core/VeskText.h>
#include <core/VeskUuid.h>
#include <playlistformats/RadioPlaylistParser.h>

namespace vesk {

namespace {

const QString kService = QStringLiteral("radio-remote-playlist");

} // namespace

VeskError RadioRemotePlaylistResolver::error(Failure failure, int statusCode)
{
    QString message;
    switch (failure) {
    case Failure::serverStatus:
        message = QStringLiteral("The remote playlist returned HTTP %1.").arg(statusCode);
        break;
    case Failure::invalidResponse:
        message = QStringLiteral("The remote playlist returned an invalid response.");
        break;
    case Failure::responseTooLarge:
        message = QStringLiteral("The remote playlist exceeded the 2 MB safety limit.");
        break;
    case Failure::noStreamFound:
        message = QStringLiteral("The remote playlist contains no usable HTTP or HTTPS stream.");
        break;
    }
    // The enumerator's position serves as the code, which is() compares together with the service
    // name.
    return RadioServiceError::make(kService, static_cast<int>(failure), message);
}

bool RadioRemotePlaylistResolver::is(const VeskError& error, Failure failure)
{
    return RadioServiceError::is(error, kService, static_cast<int>(failure));
}

VeskResult<InternetRadioStation> RadioRemotePlaylistResolver::resolve(const QUrl& playlistURL) const
{
    VeskNetworkConfiguration configuration
        = VeskBoundedNetworkSession::makeConfiguration(kRequestTimeoutSeconds, kResourceTimeoutSeconds);
    configuration.addressesTakenAsPublic = addressesTakenAsPublic;
    VeskBoundedNetworkSession session(configuration);
    // Passed to the fetch, and consulted after parsing to decide whether entries may point at
    // local hosts.
    VeskNetworkOrigin entriesOrigin;
    const auto body = RadioAnswerDownload::fetch(session,
        RadioAnswerDownload::makeRequest(
            playlistURL, QByteArrayLiteral("audio/x-mpegurl, audio/x-scpls, text/plain, */*;q=0.1")),
        kMaximumBytes, [](int status) { return error(Failure::serverStatus, status); },
        error(Failure::responseTooLarge), &entriesOrigin);
    if (!body)
        return body.error();
    const QString text = VeskText::decodeTextFile(*body);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    // An HLS playlist is the stream itself; its entries are segments or
    // variants that only a player of HLS can follow.
    if (RadioPlaylistParser::isHttpLiveStreamingPlaylist(text)) {
        // The address was typed as a playlist, so it has to meet the same stream rule that parsed
        // entries do before it becomes a station.
        if (!isAcceptedRadioStreamURL(playlistURL))
            return error(Failure::noStreamFound);
        return InternetRadioStation::make(makeUuid(), QString(), playlistURL, std::nullopt, std::nullopt, QString(),
            {}, QString(), std::nullopt, std::nullopt, false, QDateTime::currentDateTimeUtc());
    }
    // Relative entries resolve against the folder of the address asked for,
    // even after a redirect.
    const auto stations = RadioPlaylistStations::read(text, playlistURL.resolved(QUrl(QStringLiteral("."))));
    // A cancelled parse can come back without stations, so cancellation must be ruled out before
    // an empty list is taken to mean that no stream was found.
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    // A refused document says why rather than that no stream was found.
    if (!stations)
        return stations.error();
    QList<InternetRadioStation> found = *stations;
    // A playlist whose origin may reach the local network keeps all its entries. Otherwise local
    // hosts are removed: if the first entry names a local host and the second an internet one, the
    // second is returned. Both checks take the same address list, so they agree on what counts as
    // public.
    if (!entriesOrigin.mayReachLocalNetwork(addressesTakenAsPublic)) {
        found.removeIf([this](const InternetRadioStation& station) {
            return veskHostNameIsLocal(station.streamURL.host(), addressesTakenAsPublic);
        });
    }
    if (found.isEmpty())
        return error(Failure::noStreamFound);
    // Removal keeps the playlist's order, so this is the earliest entry left.
    return found.first();
}

} // namespace vesk
