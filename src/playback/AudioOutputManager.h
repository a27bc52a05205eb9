#pragma once

#include "AudioOutputDevice.h"
#include "AudioOutputDeviceSource.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vesk {

// What one read of the outputs found.
struct AudioOutputSnapshot {
    QList<AudioOutputDevice> devices;
    // The system default output's readable name.
    QString currentOutputName;
    // ALSA's configuration defines a default output.
    bool defaultKnown = false;
};

// Lists the outputs the user can choose: ALSA's `default` (the system's
// default output) and every card's playback device. Keeps no state of its
// own: every call reads the devices anew, so it may be called from any
// thread, and the list refresh calls it off the main thread.
//
// Linux has no system-wide default output that an application could switch:
// choosing an output is Vesk's own choice, carried by the output policy.
class AudioOutputManager {
public:
    static constexpr int kMaxOutputDevices = 1024;
    // The default output's name when ALSA's configuration defines it without
    // a description.
    static inline const QString kDefaultOutputName = QStringLiteral("Default ALSA Output");
    // The current output's name when no default output is known.
    static inline const QString kCurrentOutputFallbackName = QStringLiteral("Current ALSA Output");

    explicit AudioOutputManager(std::shared_ptr<AudioOutputDeviceSource> source);

    // At most kMaxOutputDevices outputs: the default first, then the rest by
    // name (locale-aware, case-insensitive); outputs whose names compare
    // equal keep the order ALSA gives. Devices without a UID or a name are
    // left out.
    QList<AudioOutputDevice> outputDevices() const;
    AudioOutputSnapshot outputSnapshot() const;

    // The card device with this UID as it is present now; nothing when no
    // present device has it.
    std::optional<AlsaPlaybackDevice> findDevice(const QString& uid) const;

    AudioOutputDeviceSource& source() const { return *m_source; }

private:
    std::shared_ptr<AudioOutputDeviceSource> m_source;
};

} // namespace vesk
