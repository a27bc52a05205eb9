/*
 * Claims a sound card by owning its D-Bus name and publishing an object that answers other
 * programs' requests. acquire() tries the free name first, asks the holder to let go only when the
 * name is taken, and then replaces it. Any failure on that path goes through release(), so no
 * object stays published without the name. m_held and m_exported track the two halves separately,
 * since the object exists before the name is owned.
 */
#include "VeskDeviceReservation.h"

#include "VeskDeviceReservationAdaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <cerrno>
#include <utility>

namespace vesk {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.ReserveDevice1");

VeskError reservationError(int code, const QString& sentence)
{
    return VeskError{VeskError::Domain::Device, code, {}, sentence};
}

} // namespace

VeskDeviceReservation::VeskDeviceReservation(QDBusConnection bus, int card, QString deviceName,
    int priority, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_card(card)
    , m_deviceName(std::move(deviceName))
    , m_priority(priority)
{
}

// A failure to give the name back is dropped here, as nobody is left to retry.
VeskDeviceReservation::~VeskDeviceReservation()
{
    (void)release();
}

QString VeskDeviceReservation::serviceName(int card)
{
    return QStringLiteral("org.freedesktop.ReserveDevice1.Audio%1").arg(card);
}

QString VeskDeviceReservation::objectPath(int card)
{
    return QStringLiteral("/org/freedesktop/ReserveDevice1/Audio%1").arg(card);
}

VeskStatus VeskDeviceReservation::acquire()
{
    VeskStatus status = takeCard();
    if (!status.ok())
        (void)release(); // withdraws the published object
    return status;
}

// Leaves the object published when a later step fails; acquire() cleans that up.
VeskStatus VeskDeviceReservation::takeCard()
{
    if (m_held)
        return {};
    if (!m_bus.isConnected() || !m_bus.interface())
        return {};

    // The object goes up before the name is requested, so whoever sees the name owned finds
    // something to call at its path.
    if (!m_exported) {
        m_exported = new QObject(this);
        // Owned by m_exported, so deleting that object removes the adaptor too; it must exist
        // before registerObject exports adaptors.
        new VeskDeviceReservationAdaptor(m_exported, m_priority, m_deviceName);
        if (!m_bus.registerObject(objectPath(m_card), m_exported, QDBusConnection::ExportAdaptors)) {
            delete m_exported;
            m_exported = nullptr;
            return reservationError(-EIO,
                QStringLiteral("The sound card reservation could not be published on the session bus."));
        }
    }

    VeskStatus taken = takeName(false);
    // Only -EBUSY leads on to the holder; success and bus errors end here.
    if (taken.ok() || taken.error().code != -EBUSY)
        return taken;

    // Somebody holds the card: ask it to let go, then take the name over.
    QDBusMessage request = QDBusMessage::createMethodCall(
        serviceName(m_card), objectPath(m_card), kInterface, QStringLiteral("RequestRelease"));
    // The cast fixes the D-Bus argument type as a 32-bit integer, which the method's signature
    // expects.
    request << qint32(m_priority);
    // Blocks the calling thread for up to 3000 ms.
    const QDBusMessage reply = m_bus.call(request, QDBus::Block, kReleaseRequestTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString name = reply.errorName();
        // A holder that lacks the object or method counts as not answering, so it also yields
        // -ETIMEDOUT; other errors yield -EIO.
        const bool silent = name == QDBusError::errorString(QDBusError::Timeout)
            || name == QDBusError::errorString(QDBusError::NoReply)
            || name == QDBusError::errorString(QDBusError::UnknownMethod)
            || name == QDBusError::errorString(QDBusError::UnknownObject)
            || name == QDBusError::errorString(QDBusError::TimedOut);
        return reservationError(silent ? -ETIMEDOUT : -EIO,
            QStringLiteral("The program holding the sound card did not answer the request to release it."));
    }
    const QList<QVariant> arguments = reply.arguments();
    // A reply without arguments counts as a refusal.
    if (arguments.isEmpty() || !arguments.first().toBool())
        return reservationError(-EBUSY, QStringLiteral("The program holding the sound card declined to release it."));
    return takeName(true);
}

// Without replaceExisting an owned name is left alone and gives -EBUSY, with no place kept in the
// bus's queue.
VeskStatus VeskDeviceReservation::takeName(bool replaceExisting)
{
    const auto reply = m_bus.interface()->registerService(serviceName(m_card),
        replaceExisting ? QDBusConnectionInterface::ReplaceExistingService
                        : QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::AllowReplacement);
    if (!reply.isValid())
        return reservationError(-EIO, QStringLiteral("The sound card could not be reserved on the session bus."));
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return reservationError(-EBUSY, QStringLiteral("Another program holds the sound card."));
    m_held = true;
    return {};
}

VeskStatus VeskDeviceReservation::release()
{
    if (m_held) {
        const auto reply = m_bus.interface()->unregisterService(serviceName(m_card));
        // A reply of false means another program took the name over already.
        if (!reply.isValid())
            return reservationError(-EIO, QStringLiteral("The sound card reservation could not be given back."));
        m_held = false;
    }
    // Also reached when the name was never owned, which is how a failed acquire() withdraws its
    // object.
    if (m_exported) {
        m_bus.unregisterObject(objectPath(m_card));
        delete m_exported;
        m_exported = nullptr;
    }
    return {};
}

} // namespace vesk

#include "moc_VeskDeviceReservation.cpp"
