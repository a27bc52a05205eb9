#pragma once

#include "core/VeskError.h"

namespace vesk {

// The refusal of a destination that is the very file being read (by path or
// as another link to it): writing there would lose the source. A
// fileWriteFileExists error whose sentence says that the destination is the
// source, so the user knows to choose another name.
VeskError destinationIsSourceError(const QString& destination);

} // namespace vesk
