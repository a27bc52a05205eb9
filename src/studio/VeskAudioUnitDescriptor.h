#pragma once

#include <QString>

#include <cstdint>

namespace vesk {

// One installed effect plug-in a slot can hold. The three codes identify it
// as the slot file stores it: the type tells an effect from one that also
// takes events ('aumf'); subtype and manufacturer are FNV-1a hashes of the
// plug-in's URI and its author's URI. The URI itself is kept as well and is
// what a slot is matched by first.
struct VeskAudioUnitDescriptor {
    static constexpr uint32_t kEffectType = 0x61756678;      // 'aufx'
    static constexpr uint32_t kMusicEffectType = 0x61756d66; // 'aumf'

    uint32_t componentType = 0;
    uint32_t componentSubType = 0;
    uint32_t componentManufacturer = 0;
    QString name;
    QString manufacturer;
    QString version;
    QString pluginURI;

    // The three codes in decimal joined by "-": one entry per identity in
    // the list of installed plug-ins.
    QString id() const;
    static bool isSupportedType(uint32_t type) { return type == kEffectType || type == kMusicEffectType; }

    friend bool operator==(const VeskAudioUnitDescriptor&, const VeskAudioUnitDescriptor&) = default;
};

// 32-bit FNV-1a over the UTF-8 bytes of `text`.
uint32_t veskFnv1a32(const QString& text);

} // namespace vesk
