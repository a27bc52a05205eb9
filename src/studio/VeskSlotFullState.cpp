/*
 * Turns one effect slot's state into bytes and back. Both directions use the same keys and the
 * same size limit, and decoding checks types before it converts anything, reporting one error for
 * every kind of bad input.
 */
#include "VeskSlotFullState.h"

#include "core/VeskBinaryPropertyListReader.h"
#include "core/VeskBinaryPropertyListWriter.h"

#include <QVariantMap>

namespace vesk {

namespace {

const QString kPluginURIKey = QStringLiteral("pluginURI");
const QString kStateKey = QStringLiteral("state");

VeskError unusable()
{
    return VeskError::decoding(QStringLiteral("The effect's saved state cannot be used."));
}

} // namespace

VeskResult<QByteArray> VeskSlotFullState::encode() const
{
    QVariantMap dictionary;
    dictionary.insert(kPluginURIKey, pluginURI);
    dictionary.insert(kStateKey, turtle);
    auto bytes = VeskBinaryPropertyListWriter::write(dictionary);
    // The size is known only after writing. Exactly 8,388,608 bytes still passes, and a failed
    // write is returned as it is.
    if (bytes && bytes->size() > maximumBytes)
        return VeskError::generic(QStringLiteral("The effect's state is too large to keep."));
    return bytes;
}

VeskResult<VeskSlotFullState> VeskSlotFullState::decode(const QByteArray& bytes)
{
    VeskBinaryPropertyListReader::Limits limits;
    limits.maximumBytes = maximumBytes;
    const auto value = VeskBinaryPropertyListReader::read(bytes, limits);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return unusable();
    const QVariantMap dictionary = value->toMap();
    const QVariant uri = dictionary.value(kPluginURIKey);
    const QVariant turtle = dictionary.value(kStateKey);
    // The types are checked first because QVariant would convert a number to text without
    // complaint. A missing key gives an invalid variant and fails here too; an empty state is
    // accepted, an empty URI is not.
    if (uri.typeId() != QMetaType::QString || uri.toString().isEmpty() || turtle.typeId() != QMetaType::QString)
        return unusable();
    return VeskSlotFullState {uri.toString(), turtle.toString()};
}

} // namespace vesk
