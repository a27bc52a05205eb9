/*
 * Translates between the converter's own failure cases and the general error value. Encoding adds
 * the case's index to a base code in the Media domain, and decoding subtracts it and checks the
 * range, so the order of the enum is part of the code's meaning.
 */
#include "AudioConversionError.h"

namespace vesk::AudioBatchConverter {

QString conversionErrorText(ConversionError error)
{
    switch (error) {
    case ConversionError::invalidSourceFormat:
        return QStringLiteral("The source did not expose a valid PCM decoding format.");
    case ConversionError::invalidDestinationFormat:
        return QStringLiteral("The requested output format is not available for this source.");
    case ConversionError::couldNotCreateBuffer:
        return QStringLiteral("A conversion buffer could not be allocated.");
    case ConversionError::converterFailed:
        return QStringLiteral("The audio converter stopped without completing the file.");
    case ConversionError::destinationExists:
        return QStringLiteral("A file with this name already exists.");
    }
    // Reached only by a value outside the enum.
    return {};
}

VeskError makeConversionError(ConversionError error, const QString& path)
{
    VeskError value;
    value.domain = VeskError::Domain::Media;
    // destinationExists has index 4, so its code is 14,104.
    value.code = kConversionErrorCodeBase + static_cast<int>(error);
    value.path = path;
    value.message = conversionErrorText(error);
    return value;
}

std::optional<ConversionError> conversionErrorCase(const VeskError& error)
{
    const int index = error.code - kConversionErrorCodeBase;
    // The upper bound is the last enumerator: 14,105 gives 5 and is refused. A case appended to
    // the enum must move this bound.
    if (error.domain != VeskError::Domain::Media || index < 0
        || index > static_cast<int>(ConversionError::destinationExists))
        return std::nullopt;
    return static_cast<ConversionError>(index);
}

} // namespace vesk::AudioBatchConverter
