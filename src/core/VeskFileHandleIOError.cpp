/*
 * Turns a short read into a VeskError that isTruncated recognizes by its domain alone.
 */
#include "VeskFileHandleIOError.h"

#include <climits>

namespace vesk {

QString VeskFileHandleIOError::description() const
{
    return QStringLiteral("Unexpected end of file: expected %1 bytes, received %2.").arg(expected).arg(actual);
}

VeskError VeskFileHandleIOError::toError() const
{
    // A request above INT_MAX is capped in the code; the message keeps the full count.
    return VeskError{VeskError::Domain::FileHandleIO, static_cast<int>(qMin<qint64>(expected, INT_MAX)), {},
        description()};
}

bool VeskFileHandleIOError::isTruncated(const VeskError& error)
{
    return error.domain == VeskError::Domain::FileHandleIO;
}

} // namespace vesk
