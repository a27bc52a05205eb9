/*
 * Turns refusals of DSD files into media-domain VeskError values and recognises them again. The
 * error code carries only the kind, so a detail survives in the message alone, and the comparison
 * has to rebuild that text.
 */
#include "VeskDSDParserError.h"

namespace vesk {

namespace {
const QString kMalformedPrefix = QStringLiteral("Malformed DSD file: ");
}

QString VeskDSDParserError::description() const
{
    if (kind == Kind::unsupported)
        return QStringLiteral("The file is not a supported DSF or DFF stream.");
    return kMalformedPrefix + detail + QLatin1Char('.');
}

VeskError VeskDSDParserError::toError() const
{
    return VeskError{VeskError::Domain::Media, kCodeBase + static_cast<int>(kind), {}, description()};
}

VeskError VeskDSDParserError::malformed(const QString& detail)
{
    return VeskDSDParserError{Kind::malformed, detail}.toError();
}

VeskError VeskDSDParserError::unsupported()
{
    return VeskDSDParserError{Kind::unsupported, {}}.toError();
}

bool VeskDSDParserError::is(const VeskError& error, Kind kind, const QString& detail)
{
    if (error.domain != VeskError::Domain::Media || error.code != kCodeBase + static_cast<int>(kind))
        return false;
    // With an empty detail, each refusal of this kind matches.
    return detail.isEmpty() || error.message == VeskDSDParserError{kind, detail}.description();
}

} // namespace vesk
