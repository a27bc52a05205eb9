#pragma once

#include <QDBusAbstractAdaptor>
#include <QString>

namespace vesk {

// The org.freedesktop.ReserveDevice1 object that the holder of a card
// reservation exports while it holds the card. Vesk holds a card only while
// the user asked for exclusive playback, so it declines every request to let
// go of it.
class VeskDeviceReservationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ReserveDevice1")
    Q_PROPERTY(int Priority READ priority)
    Q_PROPERTY(QString ApplicationName READ applicationName)
    Q_PROPERTY(QString ApplicationDeviceName READ applicationDeviceName)
public:
    VeskDeviceReservationAdaptor(QObject* parent, int priority, QString deviceName);

    int priority() const { return m_priority; }
    QString applicationName() const;
    QString applicationDeviceName() const { return m_deviceName; }

public Q_SLOTS:
    bool RequestRelease(int priority);

private:
    int m_priority;
    QString m_deviceName;
};

} // namespace vesk
