#pragma once

#include "core/VeskError.h"

#include <QString>

namespace vesk {

// A device-domain failure from libasound. `code` keeps ALSA's negative errno
// value; the message names the device and reads as one complete sentence.
VeskError alsaDeviceError(int alsaError, const QString& pcmName, const QString& action);

} // namespace vesk
