#pragma once

#include "VeskNetworkResponse.h"

#include "VeskError.h"

#include <QString>

#include <optional>

namespace vesk {

// A finished download: the body in a file that now belongs to the caller,
// who reads it within its own limit and removes it, or moves it into place.
struct VeskNetworkDownload {
    QString temporaryPath;
    VeskNetworkResponse response;
    // Set only for a request that keeps partial bodies: the transport error
    // that ended the transfer; the file holds the part received before it.
    std::optional<VeskError> interruption;
};

} // namespace vesk
