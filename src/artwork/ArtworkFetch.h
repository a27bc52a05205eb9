#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace vesk {

class VeskBoundedNetworkSession;

// One bounded GET of a search answer or an image: the body when the address
// is http(s), the status is 2xx and the body has 1 to `maximumBytes` bytes;
// nothing otherwise, also when the current task (VeskTaskContext) is
// cancelled. The downloaded file is always removed. Blocks; any thread.
std::optional<QByteArray> fetchArtworkData(VeskBoundedNetworkSession& session, const QUrl& url, qint64 maximumBytes);

} // namespace vesk
