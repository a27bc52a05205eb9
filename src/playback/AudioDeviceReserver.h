#pragma once

#include "core/VeskResult.h"

#include <QDBusConnection>
#include <QString>

#include <map>
#include <memory>

namespace vesk {

class VeskDeviceReservation;

// Takes sound cards away from a sound server for exclusive playback and
// gives them back.
class AudioDeviceReserver {
public:
    virtual ~AudioDeviceReserver() = default;

    // Reserves card `card` (its ALSA index). A failure carries a negative
    // errno in `code` (-EBUSY: the holder declined).
    virtual VeskStatus reserveCard(int card, const QString& deviceName) = 0;
    // Gives the card back. A failure leaves it reserved.
    virtual VeskStatus releaseCard(int card) = 0;
};

// Reservations through org.freedesktop.ReserveDevice1 on a D-Bus connection
// (the session bus in the program). Used on the connection's event-loop
// thread, as `VeskDeviceReservation` requires.
class DBusAudioDeviceReserver : public AudioDeviceReserver {
public:
    explicit DBusAudioDeviceReserver(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DBusAudioDeviceReserver() override;

    VeskStatus reserveCard(int card, const QString& deviceName) override;
    VeskStatus releaseCard(int card) override;

private:
    QDBusConnection m_bus;
    std::map<int, std::unique_ptr<VeskDeviceReservation>> m_reservations;
};

} // namespace vesk
