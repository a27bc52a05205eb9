/*
 * Words a CUE parsing error as one sentence, filled in from the error's text or track number where
 * its kind calls for one.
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
    // Reached when kind matches no case above.
    return QStringLiteral("The CUE sheet couldn\u2019t be read.");
}

} // namespace vesk
