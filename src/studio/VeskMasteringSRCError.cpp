/*
 * Makes and recognises the mastering converter's errors as VeskError values, with one fixed
 * sentence per kind. Both directions go through the same sentence lookup, so rewording a sentence
 * changes what is matched as well as what is shown.
 */
#include "VeskMasteringSRCError.h"

namespace vesk {

namespace {

QString sentence(VeskMasteringSRCError kind)
{
    switch (kind) {
    case VeskMasteringSRCError::invalidFormat:
        return QStringLiteral("The requested sample-rate conversion format is unavailable.");
    case VeskMasteringSRCError::couldNotCreateBuffer:
        return QStringLiteral("A sample-rate conversion buffer could not be allocated.");
    case VeskMasteringSRCError::converterFailed:
        return QStringLiteral("The sample-rate converter stopped before completing the file.");
    case VeskMasteringSRCError::emptyOutput:
        return QStringLiteral("The sample-rate conversion produced an empty output file.");
    case VeskMasteringSRCError::sourceEqualsDestination:
        return QStringLiteral("The converted file cannot replace its source in place.");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the message is then
    // empty.
    return {};
}

} // namespace

VeskError makeMasteringSRCError(VeskMasteringSRCError kind, const QString& path)
{
    VeskError error;
    error.domain = VeskError::Domain::Generic;
    error.code = static_cast<int>(kind);
    error.path = path;
    error.message = sentence(kind);
    return error;
}

// Other errors can share the Generic domain and a small code such as 1, so the message is compared
// too. The path is left out of the match.
bool isMasteringSRCError(const VeskError& error, VeskMasteringSRCError kind)
{
    return error.domain == VeskError::Domain::Generic && error.code == static_cast<int>(kind)
        && error.message == sentence(kind);
}

} // namespace vesk
