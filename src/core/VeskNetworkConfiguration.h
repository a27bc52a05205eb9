#pragma once

#include <QStringList>

namespace vesk {

// How a VeskBoundedNetworkSession behaves. Every session is ephemeral
// whatever the configuration says: it keeps no cache, stores and sends no
// cookies, and shares no connection with any other session.
//
// Both time-outs are the caller's to choose: there is no default, so no
// download can run for longer than its caller meant it to. A time-out that
// is not a positive finite number of seconds makes every download fail.
struct VeskNetworkConfiguration {
    VeskNetworkConfiguration(double requestTimeout, double resourceTimeout)
        : requestTimeoutSeconds(requestTimeout)
        , resourceTimeoutSeconds(resourceTimeout)
    {
    }

    // A transfer fails when no byte arrives for this long (connecting,
    // waiting for the response, or between pieces of the body).
    double requestTimeoutSeconds;
    // A transfer fails when it has not finished this long after it was
    // asked for (a wait for a free connection counts), however steadily
    // data arrives.
    double resourceTimeoutSeconds;
    // Further transfers to the same host wait for a free connection.
    int maximumConnectionsPerHost = 4;
    // Numeric addresses that count as internet hosts although they lie on
    // this machine or the local network. Empty but in tests, where loopback
    // servers stand in for servers on the internet.
    QStringList addressesTakenAsPublic;
};

} // namespace vesk
