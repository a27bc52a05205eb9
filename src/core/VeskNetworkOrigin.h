#pragma once

#include "VeskNetworkResponse.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vesk {

// Who named the address a request goes to. The user's own addresses (typed,
// chosen, built in) may lead anywhere, a home server included. An address
// taken from a downloaded document may lead to this machine or the local
// network (loopback, link-local, private addresses) only when the document
// itself came from there; one named by a document from the internet must
// stay on the internet, so that no feed, playlist or search answer can send
// Vesk to the services of this machine or its network. Redirects follow the
// same rule, the redirecting server being the one that names the address.
struct VeskNetworkOrigin {
    // Typed, chosen or built in.
    static VeskNetworkOrigin user() { return {}; }
    // Named in the document of `response`, judged by the address that
    // answered (a name resolved again later could have changed meanwhile).
    static VeskNetworkOrigin namedByDocumentFrom(const VeskNetworkResponse& response)
    {
        VeskNetworkOrigin origin;
        origin.namingAddress = response.peerAddress;
        if (origin.namingAddress->isEmpty())
            origin.namingHost = response.url.host();
        return origin;
    }
    // Named in a document that was downloaded from `documentURL` earlier,
    // whose answering address is no longer known: judged by the host as the
    // URL names it (see veskHostNameIsLocal).
    static VeskNetworkOrigin namedByDocumentAt(const QUrl& documentURL)
    {
        VeskNetworkOrigin origin;
        origin.namingHost = documentURL.host();
        return origin;
    }

    // The numeric address the naming document came from.
    std::optional<QString> namingAddress;
    // The host name the naming document came from, when its address is not
    // known.
    std::optional<QString> namingHost;

    bool isUser() const { return !namingAddress && !namingHost; }
    // Whether the address it names may lead to this machine or the local
    // network; `takenAsPublic` as for veskIsLocalNetworkAddress.
    bool mayReachLocalNetwork(const QStringList& takenAsPublic = {}) const;

    friend bool operator==(const VeskNetworkOrigin&, const VeskNetworkOrigin&) = default;
};

} // namespace vesk
