#pragma once

#include "conversion/AudioConversionOptions.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// How a track reaches the device: copied unchanged, or converted to AAC at
// 256 kbps or to Apple Lossless. The raw value is the stored form and the
// identity.
enum class VeskDeviceSyncEncoding { original, aac256, alac };

QString rawValue(VeskDeviceSyncEncoding value);
// The encoding stored as `raw` (exact, case-sensitive); nothing otherwise.
std::optional<VeskDeviceSyncEncoding> deviceSyncEncodingFromRawValue(const QString& raw);
// original, aac256, alac.
const QList<VeskDeviceSyncEncoding>& allDeviceSyncEncodings();

// Whether the encoding converts (aac256, alac) rather than copies.
bool isConvertingEncoding(VeskDeviceSyncEncoding encoding);
// The extension of the file on the device: "m4a" when converting, else the
// source's own extension in lower case, or "audio" when it has none.
QString deviceSyncExtension(VeskDeviceSyncEncoding encoding, const QString& sourcePath);
// What the converter is asked for: AAC or ALAC, 24-bit, 256 kbps, replacing
// an existing output.
AudioConversionOptions deviceSyncConversionOptions(VeskDeviceSyncEncoding encoding);

} // namespace vesk
