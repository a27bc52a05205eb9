#include "app/ScriptingService.h"

#include "app/ScriptingAdaptor.h"
#include "app/VolumeSteps.h"

#include "playback/PlayerEngine.h"
#include "state/appstate/AppState.h"

#include <QDBusConnectionInterface>
#include <QMetaObject>

#include <unistd.h>

namespace vesk {

ScriptingService::ScriptingService(QObject* parent)
    : QObject(parent)
{
    new ScriptingAdaptor(this);
}

ScriptingService::~ScriptingService()
{
    unregister();
}

void ScriptingService::attach(AppState* state, PlayerEngine* player)
{
    m_state = state;
    m_player = player;
}

VeskStatus ScriptingService::registerOn(const QDBusConnection& connection)
{
    unregister();
    if (!connection.isConnected())
        return VeskError::generic(QStringLiteral("The session bus is not reachable."));
    QDBusConnection bus = connection;
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return VeskError::generic(QStringLiteral("The scripting interface could not be exported."));
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        QString::fromLatin1(kBusName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return VeskError::generic(QStringLiteral("The scripting bus name is held by another program."));
    }
    m_connection = bus;
    return {};
}

void ScriptingService::unregister()
{
    if (!m_connection)
        return;
    m_connection->unregisterService(QString::fromLatin1(kBusName));
    m_connection->unregisterObject(QString::fromLatin1(kObjectPath));
    m_connection.reset();
}

bool ScriptingService::isCallFromThisUser() const
{
    if (!calledFromDBus())
        return true;
    QDBusConnectionInterface* bus = connection().interface();
    if (!bus)
        return false;
    const QDBusReply<uint> uid = bus->serviceUid(message().service());
    if (uid.isValid())
        return uid.value() == ::geteuid();
    // A caller that wants no reply (a script sending a command and exiting)
    // may have left the bus before its command is looked at, and the bus no
    // longer tells who it was. A bus that runs as this user admits only this
    // user's programs unless told otherwise, so the command is taken from one
    // of them rather than lost.
    if (uid.error().name() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return false;
    const QDBusReply<uint> busUid = bus->serviceUid(QStringLiteral("org.freedesktop.DBus"));
    return busUid.isValid() && busUid.value() == ::geteuid();
}

void ScriptingService::schedule(VeskScriptAction action)
{
    QMetaObject::invokeMethod(this, [this, action] { perform(action); }, Qt::QueuedConnection);
}

void ScriptingService::perform(VeskScriptAction action)
{
    if (!m_state || !m_player)
        return;
    AppState& state = *m_state;
    switch (action) {
    case VeskScriptAction::playPause: state.togglePlayPause(); break;
    case VeskScriptAction::previous: state.playPrevious(); break;
    case VeskScriptAction::next: state.playNext(); break;
    // Pauses: the queue, the current track and its position stay. A queue
    // a station or an episode holds aside comes back paused too.
    case VeskScriptAction::stop:
        m_player->pause();
        state.sessions().handlePlayRequest(false);
        break;
    case VeskScriptAction::volumeUp: raiseVolume(state); break;
    case VeskScriptAction::volumeDown: lowerVolume(state); break;
    case VeskScriptAction::showLibrary:
        if (m_openWindow)
            m_openWindow(kLibraryManagerWindowKey);
        break;
    case VeskScriptAction::showRadio:
        if (m_openWindow)
            m_openWindow(kInternetRadioWindowKey);
        break;
    }
}

} // namespace vesk

#include "moc_ScriptingService.cpp"
