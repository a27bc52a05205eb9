#include "app/ScriptingAdaptor.h"

#include "app/ScriptingService.h"

#include <QDBusConnectionInterface>

#include <unistd.h>

namespace vesk {

ScriptingAdaptor::ScriptingAdaptor(ScriptingService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

bool ScriptingAdaptor::isFromThisUser() const
{
    if (!calledFromDBus())
        return true;
    QDBusConnectionInterface* bus = connection().interface();
    if (!bus)
        return false;
    const QDBusReply<uint> uid = bus->serviceUid(message().service());
    return uid.isValid() && uid.value() == ::geteuid();
}

#define VESK_SCRIPT_COMMAND(method, action)                                                                  \
    void ScriptingAdaptor::method()                                                                          \
    {                                                                                                        \
        if (isFromThisUser())                                                                                \
            m_service->schedule(VeskScriptAction::action);                                                   \
    }

VESK_SCRIPT_COMMAND(PlayPause, playPause)
VESK_SCRIPT_COMMAND(PreviousTrack, previous)
VESK_SCRIPT_COMMAND(NextTrack, next)
VESK_SCRIPT_COMMAND(Stop, stop)
VESK_SCRIPT_COMMAND(VolumeUp, volumeUp)
VESK_SCRIPT_COMMAND(VolumeDown, volumeDown)
VESK_SCRIPT_COMMAND(ShowLibrary, showLibrary)
VESK_SCRIPT_COMMAND(ShowRadio, showRadio)

#undef VESK_SCRIPT_COMMAND

} // namespace vesk
