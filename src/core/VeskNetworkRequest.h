#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace vesk {

enum class VeskHttpMethod {
    get,
    // Asks for the response head only; the downloaded file stays empty and
    // an announced length is not held against the byte limit.
    head,
};

// One HTTP request. Only http and https addresses are fetched, on the first
// request and on every redirect.
struct VeskNetworkRequest {
    QUrl url;
    VeskHttpMethod method = VeskHttpMethod::get;
    // Sent as given, in order. The session adds none of its own: callers
    // set "User-Agent" to veskUserAgent().
    QList<QPair<QByteArray, QByteArray>> headers;
};

} // namespace vesk
