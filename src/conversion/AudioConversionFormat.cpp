/*
 * Maps output formats to their stored names and file extensions; the reverse lookup searches the
 * same names, so the two directions can't disagree.
 */
#include "AudioConversionFormat.h"

namespace vesk {

QString AudioConversionFormat::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::wav: return QStringLiteral("wav");
    case Kind::aiff: return QStringLiteral("aiff");
    case Kind::caf: return QStringLiteral("caf");
    case Kind::alac: return QStringLiteral("alac");
    case Kind::flac: return QStringLiteral("flac");
    case Kind::aac: return QStringLiteral("aac");
    }
    return {};
}

std::optional<AudioConversionFormat::Kind> AudioConversionFormat::kindFromRawValue(const QString& raw)
{
    for (Kind kind : kAllKinds) {
        // The comparison is exact: "WAV" matches no kind.
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString AudioConversionFormat::fileExtension(Kind kind)
{
    switch (kind) {
    case Kind::alac:
    case Kind::aac:
        return QStringLiteral("m4a");
    // For the remaining kinds the stored name doubles as the extension, so changing one changes
    // the other.
    default:
        return rawValue(kind);
    }
}

} // namespace vesk
