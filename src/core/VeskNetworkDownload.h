#pragma once

#include "VeskNetworkResponse.h"

#include <QString>

namespace vesk {

// A finished download: the body in a file that now belongs to the caller,
// who reads it within its own limit and removes it, or moves it into place.
struct VeskNetworkDownload {
    QString temporaryPath;
    VeskNetworkResponse response;
};

} // namespace vesk
