/*
 * Turns a refusal, held as a kind and a detail phrase, into an English sentence and packs it with
 * the kind's number into a VeskError of the MetadataWriter domain. The static makers build such a
 * value and convert it at once, and is() recognises the result by domain and code, not by its
 * text.
 */
#include "VeskMetadataWriterError.h"

namespace vesk {

QString VeskMetadataWriterError::description() const
{
    switch (kind) {
    case Kind::unsupportedFormat:
        return QStringLiteral("Metadata writing is unavailable for %1.").arg(detail);
    case Kind::malformedFile:
        return QStringLiteral("Malformed audio container: %1.").arg(detail);
    case Kind::exportFailed:
        return QStringLiteral("Metadata export failed: %1.").arg(detail);
    case Kind::unsupportedID3Feature:
        return QStringLiteral("This ID3 tag uses %1, which Vesk will not rewrite because doing so could lose metadata.")
            .arg(detail);
    case Kind::exportUnavailable:
        return QStringLiteral("The container could not be copied for writing its tags.");
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return {};
}

VeskError VeskMetadataWriterError::toError() const
{
    return VeskError{VeskError::Domain::MetadataWriter, static_cast<int>(kind), {}, description()};
}

bool VeskMetadataWriterError::is(const VeskError& error, Kind kind)
{
    // The code alone is ambiguous: 2 is malformedFile here but badServerResponse in the network
    // domain.
    return error.domain == VeskError::Domain::MetadataWriter && error.code == static_cast<int>(kind);
}

VeskError VeskMetadataWriterError::malformedFile(const QString& detail)
{
    return VeskMetadataWriterError{Kind::malformedFile, detail}.toError();
}

VeskError VeskMetadataWriterError::unsupportedID3Feature(const QString& detail)
{
    return VeskMetadataWriterError{Kind::unsupportedID3Feature, detail}.toError();
}

VeskError VeskMetadataWriterError::unsupportedFormat(const QString& detail)
{
    return VeskMetadataWriterError{Kind::unsupportedFormat, detail}.toError();
}

VeskError VeskMetadataWriterError::exportFailed(const QString& detail)
{
    return VeskMetadataWriterError{Kind::exportFailed, detail}.toError();
}

} // namespace vesk
