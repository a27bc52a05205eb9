/*
 * Turns a plug-in's three numeric codes into one text key and hashes text to the 32-bit numbers
 * such codes can hold.
 */
#include "VeskAudioUnitDescriptor.h"

namespace vesk {

QString VeskAudioUnitDescriptor::id() const
{
    return QStringLiteral("%1-%2-%3").arg(componentType).arg(componentSubType).arg(componentManufacturer);
}

uint32_t veskFnv1a32(const QString& text)
{
    uint32_t hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        hash ^= uint8_t(byte);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace vesk
