#pragma once

#include "core/VeskError.h"

namespace vesk {

// The mastering converter's own failures; other failures (opening, reading
// and writing files, committing) keep their own errors.
enum class VeskMasteringSRCError {
    invalidFormat = 1,
    couldNotCreateBuffer,
    converterFailed,
    emptyOutput,
    sourceEqualsDestination,
};

// A Generic-domain error whose code is the kind and whose message is its
// sentence.
VeskError makeMasteringSRCError(VeskMasteringSRCError kind, const QString& path = {});
bool isMasteringSRCError(const VeskError& error, VeskMasteringSRCError kind);

} // namespace vesk
