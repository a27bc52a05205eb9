/*
 * Turns D-Bus method calls into queued VeskScriptAction values, once the service accepts the
 * caller.
 */
#include "app/ScriptingAdaptor.h"

#include "app/ScriptingService.h"

namespace vesk {

// The service is also the QObject parent, because Qt exports the adaptors it finds among an
// object's children.
ScriptingAdaptor::ScriptingAdaptor(ScriptingService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

// The sender is checked inside the slot, while the D-Bus call is still current; when the queued
// action runs, there is no message left to ask about.
#define VESK_SCRIPT_COMMAND(method, action)                                                                  \
    void ScriptingAdaptor::method()                                                                          \
    {                                                                                                        \
        if (m_service->isCallFromThisUser())                                                                                \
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

#include "moc_ScriptingAdaptor.cpp"
