/*
 * Carries document paths from a second launch to the running instance over the session bus, and
 * receives them there. The sending functions confirm who owns the service name before each call,
 * then send Open or Activate and block until the reply arrives. The receiver registers its object
 * and name in enable(), filters calls by the caller's uid and the shape of the payload, and turns
 * what remains into Qt signals. Both ends share the uid lookup, the payload key and the slice
 * limit, so they have to change together.
 */
#include "platform/dbus/VeskDocumentForwarding.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QThread>

#include <unistd.h>

namespace vesk {

namespace {

constexpr int kForwardCallTimeoutMs = 10000;
constexpr unsigned long kPrimaryPollIntervalMs = 25;

// Asks the bus daemon, which accepts well-known names and unique ones such as ":1.42" alike, so
// this serves both the check of the primary and the check of a caller. A name without an owner
// gives an error reply and so nullopt.
std::optional<uint> ownerUid(const QDBusConnection& bus, const QString& name)
{
    QDBusConnectionInterface* interface = bus.interface();
    if (!interface)
        return std::nullopt;
    const QDBusReply<uint> uid = interface->serviceUid(name);
    if (!uid.isValid())
        return std::nullopt;
    return uid.value();
}

QDBusMessage methodCall(const char* method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(VeskDocumentForwarding::kServiceName),
        QString::fromLatin1(VeskDocumentForwarding::kObjectPath),
        QString::fromLatin1(VeskDocumentForwarding::kInterface), QString::fromLatin1(method));
}

VeskStatus callPrimary(const QDBusConnection& bus, const QDBusMessage& message)
{
    // Checked for each message, not once per batch, so a primary that quits between two slices is
    // noticed here.
    if (!VeskDocumentForwarding::primaryOwnsName(bus))
        return VeskError::generic(QStringLiteral("The running Vesk could not be reached on the session bus."));
    // BlockWithGui keeps processing events during the wait, so other code on this thread can run
    // before the call returns. No answer within 10000 ms gives an error message as the reply.
    const QDBusMessage reply = bus.call(message, QDBus::BlockWithGui, kForwardCallTimeoutMs);
    // A call that the receiver ignores still gets a normal empty reply, so success means
    // delivered, not acted on.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return VeskError::generic(QStringLiteral("The running Vesk did not accept the documents: ") + reply.errorMessage());
    return {};
}

} // namespace

namespace VeskDocumentForwarding {

bool acceptsCallerUid(std::optional<uint> callerUid, uint ownUid)
{
    return callerUid.has_value() && *callerUid == ownUid;
}

std::optional<QStringList> pathsFromPayload(const QVariantMap& payload)
{
    const auto found = payload.constFind(QString::fromLatin1(kPathsKey));
    if (found == payload.constEnd())
        return std::nullopt;
    QStringList paths;
    const QVariant& value = *found;
    // The list can come already decoded or still as a raw QDBusArgument, so both forms are read.
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        paths = value.toStringList();
    } else if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        // Tested before the cast, so an array of variants ("av"), for instance, is refused and not
        // converted.
        if (argument.currentSignature() != QLatin1String("as"))
            return std::nullopt;
        paths = qdbus_cast<QStringList>(argument);
    } else {
        return std::nullopt;
    }
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

bool primaryOwnsName(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    // A missing owner is an empty optional, which never equals a filled one, so it needs no test
    // of its own.
    return ownerUid(bus, QString::fromLatin1(kServiceName)) == std::optional<uint>(::getuid());
}

bool waitForPrimary(const QDBusConnection& bus, std::chrono::milliseconds timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        // Tested before the deadline, so a timeout of 0 still gets one try. With 60 ms the tries
        // fall at about 0, 25, 50 and 75 ms, so the wait can overrun slightly.
        if (primaryOwnsName(bus))
            return true;
        if (!bus.isConnected() || elapsed.elapsed() >= timeout.count())
            return false;
        QThread::msleep(kPrimaryPollIntervalMs);
    }
}

VeskStatus forwardPaths(const QDBusConnection& bus, const QStringList& paths)
{
    // 4500 paths go out as slices starting at 0, 2000 and 4000, the last holding 500 because mid()
    // stops at the end. An empty list sends nothing and succeeds.
    for (qsizetype start = 0; start < paths.size(); start += kMaxPathsPerMessage) {
        QDBusMessage message = methodCall("Open");
        QVariantMap payload;
        payload.insert(QString::fromLatin1(kPathsKey), paths.mid(start, kMaxPathsPerMessage));
        message << payload;
        // Slices sent before the failure have already been delivered, so repeating the whole list
        // would send them twice.
        if (VeskStatus sent = callPrimary(bus, message); !sent)
            return sent;
    }
    return {};
}

VeskStatus requestActivation(const QDBusConnection& bus)
{
    return callPrimary(bus, methodCall("Activate"));
}

} // namespace VeskDocumentForwarding

VeskDocumentReceiver::VeskDocumentReceiver(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

VeskDocumentReceiver::~VeskDocumentReceiver()
{
    // The bus connection can outlive this object, so the name has to be given up explicitly.
    disable();
}

VeskStatus VeskDocumentReceiver::enable()
{
    if (m_enabled)
        return {};
    if (!m_bus.isConnected())
        return VeskError::generic(QStringLiteral("The session bus is not available, so a second launch cannot hand documents to Vesk."));
    const QString path = QString::fromLatin1(VeskDocumentForwarding::kObjectPath);
    // Exports just the slots marked Q_SCRIPTABLE, Open and Activate.
    if (!m_bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        return VeskError::generic(QStringLiteral("The document forwarding object is already in use on the session bus."));
    if (!m_bus.registerService(QString::fromLatin1(VeskDocumentForwarding::kServiceName))) {
        m_bus.unregisterObject(path);
        return VeskError::generic(QStringLiteral("Another program holds Vesk's name on the session bus."));
    }
    m_enabled = true;
    return {};
}

void VeskDocumentReceiver::disable()
{
    if (!m_enabled)
        return;
    // Reverse order of enable(): the name goes first, so no client finds the name without its
    // object.
    m_bus.unregisterService(QString::fromLatin1(VeskDocumentForwarding::kServiceName));
    m_bus.unregisterObject(QString::fromLatin1(VeskDocumentForwarding::kObjectPath));
    m_enabled = false;
}

bool VeskDocumentReceiver::callerIsSameUser() const
{
    // A direct C++ call has no D-Bus message to inspect and comes from this process.
    if (!calledFromDBus())
        return true;
    // On a received message, service() is the sender's unique bus name. A caller that has already
    // left the bus has no uid to look up and is refused.
    return VeskDocumentForwarding::acceptsCallerUid(ownerUid(connection(), message().service()), ::getuid());
}

void VeskDocumentReceiver::Open(const QVariantMap& payload)
{
    if (!callerIsSameUser())
        return;
    std::optional<QStringList> paths = VeskDocumentForwarding::pathsFromPayload(payload);
    if (!paths)
        return;
    // forwardPaths() keeps to this limit, but another client may not; the excess is dropped
    // without an error to the caller.
    if (paths->size() > VeskDocumentForwarding::kMaxPathsPerMessage)
        paths->resize(VeskDocumentForwarding::kMaxPathsPerMessage);
    Q_EMIT pathsReceived(*paths);
}

void VeskDocumentReceiver::Activate()
{
    if (callerIsSameUser())
        Q_EMIT activationRequested();
}

} // namespace vesk

#include "moc_VeskDocumentForwarding.cpp"
