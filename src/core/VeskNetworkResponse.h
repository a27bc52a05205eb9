#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace vesk {

// The head of the final response, after any redirects. The status code is
// not judged by the session: a 404 or 500 arrives here with its body.
struct VeskNetworkResponse {
    QUrl url;               // the address that answered
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, in order
    qint64 expectedContentLength = -1;            // -1 when not announced
    // The numeric address that answered ("203.0.113.7", "::1"); empty when
    // unknown. Requests for addresses named in this response's document
    // pass it on (VeskNetworkOrigin::namedByDocumentFrom).
    QString peerAddress;

    // The first header of that name (compared case-insensitively), or an
    // empty value.
    QByteArray headerValue(QByteArrayView name) const
    {
        for (const auto& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return header.second;
        }
        return {};
    }
};

} // namespace vesk
