#pragma once

#include "InternetRadioStation.h"

#include <core/VeskResult.h>

#include <QUrl>

namespace vesk {

// Turns the address of a remote playlist into the station it lists first.
// Each call downloads through its own bounded session (2 MiB, 20 s per
// request, 30 s in all) and blocks; run it on a background task, whose
// cancellation ends it. Holds no state, so calls may overlap.
class RadioRemotePlaylistResolver {
public:
    static constexpr qint64 kMaximumBytes = 2'097'152;
    static constexpr double kRequestTimeoutSeconds = 20;
    static constexpr double kResourceTimeoutSeconds = 30;

    // The failures of a resolution besides the network layer's own, which
    // pass unchanged.
    enum class Failure {
        serverStatus,    // "The remote playlist returned HTTP 404."
        invalidResponse, // "The remote playlist returned an invalid response."
        responseTooLarge,// "The remote playlist exceeded the 2 MB safety limit."
        noStreamFound,   // "The remote playlist contains no usable HTTP or HTTPS stream."
    };
    static VeskError error(Failure failure, int statusCode = 0);
    static bool is(const VeskError& error, Failure failure);

    // Entries of a playlist from the internet that lead to this machine or
    // the local network are passed over. The player resolves the stream's
    // name later, so an entry is judged here by its host as written.
    VeskResult<InternetRadioStation> resolve(const QUrl& playlistURL) const;

    // For tests: numeric addresses that count as internet hosts.
    QStringList addressesTakenAsPublic;
};

} // namespace vesk
