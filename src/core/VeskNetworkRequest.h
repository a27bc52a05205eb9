#pragma once

#include "VeskNetworkOrigin.h"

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
    // When the transfer breaks off after part of the body arrived, hand the
    // part back (VeskNetworkDownload::interruption says why) instead of
    // failing, so the caller can ask for the rest. Never on cancellation or
    // on a refusal of the session's own.
    bool keepsPartialBody = false;
    // Who named `url`; decides whether it may lead to this machine or the
    // local network. A refused address fails with
    // VeskNetworkErrorCode::localAddressRefused before anything is sent to
    // it.
    VeskNetworkOrigin origin = VeskNetworkOrigin::user();
};

} // namespace vesk
