/*
 * Ties each encoding to its stored text and derives from it the device file's extension and the
 * converter's settings. Reading a stored text back compares it with what `rawValue` gives for each
 * listed encoding, so a new encoding needs both a case in that switch and an entry in the list, or
 * it cannot be read back.
 */
#include "VeskDeviceSyncEncoding.h"

#include <QFileInfo>

namespace vesk {

QString rawValue(VeskDeviceSyncEncoding value)
{
    switch (value) {
    case VeskDeviceSyncEncoding::original:
        return QStringLiteral("original");
    case VeskDeviceSyncEncoding::aac256:
        return QStringLiteral("aac256");
    case VeskDeviceSyncEncoding::alac:
        return QStringLiteral("alac");
    }
    // Reached only by a value outside the enumeration, which gets an empty string.
    return {};
}

std::optional<VeskDeviceSyncEncoding> deviceSyncEncodingFromRawValue(const QString& raw)
{
    for (const VeskDeviceSyncEncoding encoding : allDeviceSyncEncodings()) {
        if (rawValue(encoding) == raw)
            return encoding;
    }
    return std::nullopt;
}

const QList<VeskDeviceSyncEncoding>& allDeviceSyncEncodings()
{
    static const QList<VeskDeviceSyncEncoding> all{
        VeskDeviceSyncEncoding::original, VeskDeviceSyncEncoding::aac256, VeskDeviceSyncEncoding::alac};
    return all;
}

bool isConvertingEncoding(VeskDeviceSyncEncoding encoding)
{
    return encoding != VeskDeviceSyncEncoding::original;
}

QString deviceSyncExtension(VeskDeviceSyncEncoding encoding, const QString& sourcePath)
{
    if (isConvertingEncoding(encoding))
        return QStringLiteral("m4a");
    // Only the part after the last dot counts: "Live.Set.FLAC" gives "flac".
    const QString suffix = QFileInfo(sourcePath).suffix().toLower();
    return suffix.isEmpty() ? QStringLiteral("audio") : suffix;
}

AudioConversionOptions deviceSyncConversionOptions(VeskDeviceSyncEncoding encoding)
{
    AudioConversionOptions options;
    // Everything but alac takes the AAC branch, original included, so the result means something
    // only where `isConvertingEncoding` holds.
    options.format.kind = encoding == VeskDeviceSyncEncoding::alac ? AudioConversionFormat::Kind::alac
                                                                    : AudioConversionFormat::Kind::aac;
    options.pcmBitDepth = 24;
    options.aacBitrateKbps = 256;
    options.overwriteExisting = true;
    return options;
}

} // namespace vesk
