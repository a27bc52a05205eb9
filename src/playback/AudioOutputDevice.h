#pragma once

#include <QHashFunctions>
#include <QString>

namespace vesk {

// The UID of ALSA's `default` PCM: the system's default output, whatever the
// configuration routes it to (a sound server, a card's mixer).
inline const QString kSystemDefaultOutputUid = QStringLiteral("default");

// One output the user can choose. A card's playback device has the UID
// "hw:CARD=<card id>,DEV=<n>", which stays the same across reboots and
// re-plugging; the user's choice stores it.
struct AudioOutputDevice {
    QString uid;
    QString name;           // readable: "<card name>: <PCM name>"
    bool isDefault = false; // this entry is the system's default output

    friend bool operator==(const AudioOutputDevice&, const AudioOutputDevice&) = default;
};

inline size_t qHash(const AudioOutputDevice& device, size_t seed = 0)
{
    return qHashMulti(seed, device.uid, device.name, device.isDefault);
}

} // namespace vesk
