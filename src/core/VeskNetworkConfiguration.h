#pragma once

namespace vesk {

// How a VeskBoundedNetworkSession behaves. Every session is ephemeral
// whatever the configuration says: it keeps no cache, stores and sends no
// cookies, and shares no connection with any other session.
struct VeskNetworkConfiguration {
    // A transfer fails when no byte arrives for this long (connecting,
    // waiting for the response, or between pieces of the body).
    double requestTimeoutSeconds = 60.0;
    // A transfer fails when it has not finished this long after it started,
    // however steadily data arrives.
    double resourceTimeoutSeconds = 604800.0;
    // Further transfers to the same host wait for a free connection.
    int maximumConnectionsPerHost = 4;
};

} // namespace vesk
