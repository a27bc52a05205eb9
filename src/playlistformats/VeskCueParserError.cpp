/*
 * Carries a parse fault into the general error type and back. toError stores the kind's number as
 * the code beside the finished message, and kindOf recovers the kind from it, but not the text or
 * track number as fields. Reordering the kinds therefore changes the codes.
 */
#include "VeskCueParserError.h"

namespace vesk {

QString VeskCueParserError::description() const
{
    switch (kind) {
    case Kind::invalidTime:
        return QStringLiteral("Invalid CUE time: ") + text;
    case Kind::missingFile:
        return QStringLiteral("Track %1 has no FILE declaration.").arg(trackNumber);
    case Kind::invalidFilePath:
        return QStringLiteral("Invalid CUE FILE path: ") + text;
    case Kind::duplicateTrackNumber:
        return QStringLiteral("The CUE sheet contains duplicate TRACK numbers.");
    }
    return QStringLiteral("The CUE sheet couldn\u2019t be read.");
}

VeskError VeskCueParserError::toError(const QString& sheetPath) const
{
    return VeskError{VeskError::Domain::CueSheet, static_cast<int>(kind), sheetPath, description()};
}

std::optional<VeskCueParserError::Kind> VeskCueParserError::kindOf(const VeskError& error)
{
    if (error.domain != VeskError::Domain::CueSheet)
        return std::nullopt;
    // The code is a plain int, so the cast may yield a value that names no kind; 4, for instance,
    // matches no case and gives nothing.
    switch (static_cast<Kind>(error.code)) {
    case Kind::invalidTime:
    case Kind::missingFile:
    case Kind::invalidFilePath:
    case Kind::duplicateTrackNumber:
        return static_cast<Kind>(error.code);
    }
    return std::nullopt;
}

} // namespace vesk
