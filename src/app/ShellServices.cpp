/*
 * Wraps the tray buttons, the hot keys and the scripting commands as attached services, and gives
 * the delegate a factory for each. A factory receives the AppState and builds a service that is
 * working once its constructor returns. The shutdown() of a service passes the call to the object
 * it holds, or for scripting takes that object off the bus and detaches it.
 */
#include "app/ShellServices.h"

#include "app/AppDelegate.h"
#include "app/GlobalHotKeyManager.h"
#include "app/MenuBarButtons.h"
#include "app/ScriptingService.h"
#include "app/UtilityWindowPresenter.h"
#include "app/WindowContext.h"

#include "state/appstate/AppState.h"
#include "state/sessions/SessionStores.h"

#include <QDBusConnection>
#include <QLoggingCategory>

namespace vesk {

namespace {

Q_LOGGING_CATEGORY(lcShellServices, "vesk.app.services")

class TrayButtonsService : public AppAttachedService {
public:
    explicit TrayButtonsService(AppState& state)
        : m_buttons(state)
    {
    }
    void shutdown() override { m_buttons.shutdown(); }

private:
    MenuBarButtons m_buttons;
};

// The handlers given to the manager hold the AppState and the session stores by reference, so both
// must still exist whenever a preset key is handled.
class HotKeysService : public AppAttachedService {
public:
    HotKeysService(AppState& state, const WindowContext& windows)
        : m_manager(state, windows.globalHotKeys)
    {
        // A preset key makes the station store on first use and starts the
        // station that holds the preset.
        m_manager.setRadioPresetHandlers(
            [&stores = windows.sessionStores]() -> InternetRadioStore& { return stores.radio(); },
            [&state](const InternetRadioStation& station) { state.startRadio(station); });
    }
    void shutdown() override { m_manager.shutdown(); }

private:
    GlobalHotKeyManager m_manager;
};

class ScriptingCommandsService : public AppAttachedService {
public:
    ScriptingCommandsService(AppState& state, const WindowContext& windows)
    {
        // The state is attached before the bus name is taken, so a command cannot arrive to find
        // the service published but without a state.
        m_service.attach(&state, &windows.player);
        m_service.setOpenWindowHandler([windows](const QString& key) { presentUtilityWindow(windows, key); });
        // A failed registration, for instance when another process holds the name, is only logged;
        // the service object stays, without commands from the bus.
        if (VeskStatus registered = m_service.registerOn(QDBusConnection::sessionBus()); !registered)
            qCWarning(lcShellServices) << registered.error().message;
    }
    void shutdown() override
    {
        // Leaving the bus first stops new calls; detaching then makes actions that are already
        // queued do nothing when they run.
        m_service.unregister();
        m_service.attach(nullptr, nullptr);
    }

private:
    ScriptingService m_service;
};

} // namespace

void addShellServices(AppDelegate& delegate, const WindowContext& windows)
{
    delegate.addAttachedService(
        [](AppState& state) -> std::unique_ptr<AppAttachedService> { return std::make_unique<TrayButtonsService>(state); });
    // The factory keeps its own copy of the context, so it does not depend on the caller's
    // variable still existing when it is run.
    delegate.addAttachedService([windows](AppState& state) -> std::unique_ptr<AppAttachedService> {
        return std::make_unique<HotKeysService>(state, windows);
    });
    delegate.addAttachedService([windows](AppState& state) -> std::unique_ptr<AppAttachedService> {
        return std::make_unique<ScriptingCommandsService>(state, windows);
    });
}

} // namespace vesk
