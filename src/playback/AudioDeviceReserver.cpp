/*
 * Keeps one reservation object per card number, created on the first request and reused while it
 * stays in the map.
 */
#include "AudioDeviceReserver.h"

#include "platform/dbus/VeskDeviceReservation.h"

#include <utility>

namespace vesk {

DBusAudioDeviceReserver::DBusAudioDeviceReserver(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

DBusAudioDeviceReserver::~DBusAudioDeviceReserver() = default;

VeskStatus DBusAudioDeviceReserver::reserveCard(int card, const QString& deviceName)
{
    // Inserts an empty slot for a new card; an existing reservation keeps the device name it was
    // created with.
    auto& reservation = m_reservations[card];
    if (!reservation)
        reservation = std::make_unique<VeskDeviceReservation>(m_bus, card, deviceName);
    VeskStatus status = reservation->acquire();
    // A failed acquire drops the entry, even one from an earlier call.
    if (!status.ok())
        m_reservations.erase(card);
    return status;
}

VeskStatus DBusAudioDeviceReserver::releaseCard(int card)
{
    const auto found = m_reservations.find(card);
    if (found == m_reservations.end())
        return {};
    VeskStatus status = found->second->release();
    // After a failed release the entry stays, so releasing can be tried again.
    if (status.ok())
        m_reservations.erase(found);
    return status;
}

} // namespace vesk
