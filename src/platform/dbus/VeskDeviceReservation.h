#pragma once

#include "core/VeskResult.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace vesk {

// Holds one sound card for this process through the
// org.freedesktop.ReserveDevice1 protocol on the session bus, so that a
// sound server (PipeWire, PulseAudio) that holds the card lets go of it and
// does not take it back while Vesk plays on the card directly. Releasing
// the reservation gives the card back: the sound server notices that the
// name is free and reopens the card.
//
// Lives on, and is used from, one thread that runs a Qt event loop (the
// main thread in the program), because requests from other programs arrive
// there.
class VeskDeviceReservation : public QObject {
    Q_OBJECT
public:
    // Above the sound servers' own priority (they reserve at 0 or below), so
    // that they release the card when asked.
    static constexpr int kPriority = 10;
    // How long a holder may take to answer a request to release the card.
    static constexpr int kReleaseRequestTimeoutMilliseconds = 3000;

    VeskDeviceReservation(QDBusConnection bus, int card, QString deviceName,
        int priority = kPriority, QObject* parent = nullptr);
    ~VeskDeviceReservation() override;

    // "org.freedesktop.ReserveDevice1.Audio<card>" and its object path.
    static QString serviceName(int card);
    static QString objectPath(int card);

    // Takes the card: asks its current holder, if any, to release it, then
    // owns the name. Succeeds without doing anything when there is no
    // session bus (no sound server can be coordinating the card then).
    // Failures carry a negative errno as their code: -EBUSY when the holder
    // declined, -ETIMEDOUT when it did not answer, -EIO for bus errors.
    VeskStatus acquire();
    // Gives the card back. A failure leaves the reservation held, so a later
    // call tries again.
    VeskStatus release();
    bool isHeld() const { return m_held; }

private:
    VeskStatus takeCard();
    VeskStatus takeName(bool replaceExisting);

    QDBusConnection m_bus;
    int m_card;
    QString m_deviceName;
    int m_priority;
    bool m_held = false;
    QObject* m_exported = nullptr;
};

} // namespace vesk
