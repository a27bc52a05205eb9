#pragma once

#include "core/VeskError.h"

#include <optional>

namespace vesk::AudioBatchConverter {

// The converter's own failures. As values they are Media errors whose code
// is kConversionErrorCodeBase plus the case, with the sentence users see.
enum class ConversionError {
    invalidSourceFormat,
    invalidDestinationFormat,
    couldNotCreateBuffer,
    converterFailed,
    destinationExists,
};

inline constexpr int kConversionErrorCodeBase = 14'100;

QString conversionErrorText(ConversionError error);
VeskError makeConversionError(ConversionError error, const QString& path = {});
// The case an error value stands for; nothing for any other error.
std::optional<ConversionError> conversionErrorCase(const VeskError& error);

} // namespace vesk::AudioBatchConverter
