#pragma once

#include "core/VeskNetworkOrigin.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace vesk {

class VeskBoundedNetworkSession;

// One bounded GET of a search answer or an image: the body when the address
// is http(s), the status is 2xx and the body has 1 to `maximumBytes` bytes;
// nothing otherwise, also when the current task (VeskTaskContext) is
// cancelled. The downloaded file is always removed. `origin` says who named
// `url`; `bodyOrigin`, when given, receives the origin of addresses the body
// names (the image addresses of a search answer). Blocks; any thread.
std::optional<QByteArray> fetchArtworkData(VeskBoundedNetworkSession& session, const QUrl& url, qint64 maximumBytes,
    const VeskNetworkOrigin& origin = VeskNetworkOrigin::user(), VeskNetworkOrigin* bodyOrigin = nullptr);

} // namespace vesk
