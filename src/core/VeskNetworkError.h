#pragma once

#include "VeskBoundedNetworkDownloadError.h"
#include "VeskError.h"

#include <QString>

namespace vesk {

// Codes of the network domain of VeskError for failures of the transport.
enum class VeskNetworkErrorCode : int {
    cancelled = 1,          // the transfer was cancelled, alone or with its whole session
    badServerResponse,      // no usable response arrived, or its head was invalid or oversized
    timedOut,               // the request or the resource time-out passed
    unsupportedURL,         // not an http or https address, first or after a redirect
    tooManyRedirects,
    cannotFindHost,
    cannotConnectToHost,
    networkConnectionLost,
    secureConnectionFailed, // the TLS handshake failed or the peer is not trusted
    transportFailed,        // any other failure of the transfer
    localAddressRefused,    // an address named by a document or redirect from the internet leads to this machine or the local network
};

namespace VeskNetworkError {

VeskError make(VeskNetworkErrorCode code, const QString& detail = {});
VeskError invalidMaximumBytes();
// Names the limit, for instance "The download exceeded the 2 MB safety
// limit."; callers that know what was downloaded put their own sentence in
// its place, naming the limit with limitText().
VeskError responseTooLarge(qint64 maximumBytes);
bool is(const VeskError& error, VeskNetworkErrorCode code);
bool is(const VeskError& error, VeskBoundedNetworkDownloadError code);

// A byte limit for people: 2097152 is "2 MB", 65536 "64 KB", 8589934592
// "8 GB" (units of 1024), 1000 "1000 bytes". Independent of the locale.
QString limitText(qint64 bytes);

} // namespace VeskNetworkError

} // namespace vesk
