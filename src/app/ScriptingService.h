#pragma once

#include "app/VeskScriptAction.h"

#include "core/VeskResult.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class AppState;
class PlayerEngine;

// The scripting commands: the D-Bus interface com.quenmar.audio.Scripting
// on the session bus, with the methods PlayPause, PreviousTrack, NextTrack,
// Stop, VolumeUp, VolumeDown, ShowLibrary and ShowRadio. A call returns at
// once, with no result, and its action runs afterwards as a task of the
// main thread; a command never reports success or failure. Commands that
// arrive before a state is attached, or after it is gone, do nothing, and
// so do commands from another user's processes.
//
// From a shell: dbus-send --session --dest=com.quenmar.audio.Scripting
// /com/quenmar/audio/Scripting com.quenmar.audio.Scripting.PlayPause
class ScriptingService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    static constexpr const char* kInterface = "com.quenmar.audio.Scripting";
    static constexpr const char* kBusName = "com.quenmar.audio.Scripting";
    static constexpr const char* kObjectPath = "/com/quenmar/audio/Scripting";

    explicit ScriptingService(QObject* parent = nullptr);
    ~ScriptingService() override;

    // The state the commands act on and the engine it plays through (Stop
    // pauses the engine); none detaches.
    void attach(AppState* state, PlayerEngine* player);
    // Opens the utility window of `key` (kLibraryManagerWindowKey,
    // kInternetRadioWindowKey), or brings it to the front when it is open.
    void setOpenWindowHandler(std::function<void(const QString& key)> handler) { m_openWindow = std::move(handler); }

    // Exports the interface on `connection` and takes kBusName there. Fails,
    // with nothing left registered, when the bus is unreachable or the name
    // is held by another process.
    VeskStatus registerOn(const QDBusConnection& connection);
    // Releases the name and the object; safe at any time.
    void unregister();

    // Queues `action` as a main-thread task and returns before it runs.
    void schedule(VeskScriptAction action);
    // Performs `action` now (main thread).
    void perform(VeskScriptAction action);
    // Within a command from the bus: whether its sender runs as this
    // user. Other callers are not heard. True outside a bus call.
    bool isCallFromThisUser() const;

private:
    QPointer<AppState> m_state;
    QPointer<PlayerEngine> m_player;
    std::function<void(const QString&)> m_openWindow;
    std::optional<QDBusConnection> m_connection;
};

} // namespace vesk
