/*
 * Answers D-Bus calls on the object that a reservation publishes, using the priority and device
 * name handed over at construction.
 */
#include "VeskDeviceReservationAdaptor.h"

#include <utility>

namespace vesk {

VeskDeviceReservationAdaptor::VeskDeviceReservationAdaptor(QObject* parent, int priority, QString deviceName)
    : QDBusAbstractAdaptor(parent)
    , m_priority(priority)
    , m_deviceName(std::move(deviceName))
{
}

QString VeskDeviceReservationAdaptor::applicationName() const
{
    return QStringLiteral("Vesk");
}

// The caller's priority is ignored: every request is declined.
bool VeskDeviceReservationAdaptor::RequestRelease(int)
{
    return false;
}

} // namespace vesk

#include "moc_VeskDeviceReservationAdaptor.cpp"
