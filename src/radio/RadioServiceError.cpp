/*
 * Marks a generic error with a service path and a code, and recognises it later by the same three
 * parts.
 */
#include "RadioServiceError.h"

namespace vesk::RadioServiceError {

VeskError make(const QString& service, int code, const QString& message)
{
    VeskError error = VeskError::generic(message);
    error.code = code;
    error.path = QStringLiteral("vesk:") + service;
    return error;
}

bool is(const VeskError& error, const QString& service, int code)
{
    // Services number their codes separately, so equal codes can occur and the path must match
    // too.
    return error.domain == VeskError::Domain::Generic && error.path == QStringLiteral("vesk:") + service
        && error.code == code;
}

} // namespace vesk::RadioServiceError
