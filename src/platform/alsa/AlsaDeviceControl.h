#pragma once

#include "core/VeskResult.h"

#include <QList>
#include <QString>

typedef struct _snd_ctl snd_ctl_t;

namespace vesk {

// One playback PCM device of a card as its control interface describes it.
struct AlsaPcmDeviceInfo {
    int device = 0;
    QString name;
};

// The control interface of one ALSA card (snd_ctl_t), closed with the object.
// Used from one thread at a time.
class AlsaDeviceControl {
public:
    // Opens the control interface of card `card` ("hw:<card>").
    static VeskResult<AlsaDeviceControl> open(int card);

    AlsaDeviceControl(AlsaDeviceControl&& other) noexcept;
    AlsaDeviceControl& operator=(AlsaDeviceControl&& other) noexcept;
    AlsaDeviceControl(const AlsaDeviceControl&) = delete;
    AlsaDeviceControl& operator=(const AlsaDeviceControl&) = delete;
    ~AlsaDeviceControl();

    // The card's short stable id (e.g. "PCH") and its readable name; empty
    // when the card cannot be asked.
    QString cardId() const;
    QString cardName() const;

    // The card's devices that have at least one playback stream, in device
    // order, at most `maxDevices`. Devices that cannot be asked are skipped.
    QList<AlsaPcmDeviceInfo> playbackDevices(int maxDevices) const;

private:
    explicit AlsaDeviceControl(snd_ctl_t* handle) : m_handle(handle) {}
    snd_ctl_t* m_handle = nullptr;
};

} // namespace vesk
