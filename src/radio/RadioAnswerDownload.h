#pragma once

#include <core/VeskNetworkRequest.h>
#include <core/VeskResult.h>

#include <QByteArray>
#include <QUrl>

#include <functional>

namespace vesk {

class VeskBoundedNetworkSession;

// The one way the radio services fetch an answer body.
namespace RadioAnswerDownload {

// A GET of `url` with the program's user agent and `accept`.
VeskNetworkRequest makeRequest(const QUrl& url, const QByteArray& accept);

// The body of a 2xx answer, at most `maximumBytes`. Another status gives
// `statusError(status)`; a body over the limit, announced or received, gives
// `tooLarge`; transfer failures pass unchanged. The downloaded file is
// removed on every path. `bodyOrigin`, when given, receives the origin of
// the addresses the body names.
VeskResult<QByteArray> fetch(VeskBoundedNetworkSession& session, const VeskNetworkRequest& request,
    qint64 maximumBytes, const std::function<VeskError(int)>& statusError, const VeskError& tooLarge,
    VeskNetworkOrigin* bodyOrigin = nullptr);

} // namespace RadioAnswerDownload

} // namespace vesk
