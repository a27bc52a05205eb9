#pragma once

#include "state/hotkeys/GlobalHotKeyBinding.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace vesk {

class AppState;
class GlobalHotKeySettingsStore;
class InternetRadioStore;
class X11HotKeyGrabber;
struct InternetRadioStation;

// Turns the bindings of the hot-key store into system-wide hot keys,
// keeps them in step with every save of the store, writes per-action
// problems back into the store, and performs an action when its key is
// pressed. Without an X11 display no hot key exists and the store says so.
// Main thread only; the key presses arrive there.
class GlobalHotKeyManager : public QObject {
    Q_OBJECT
public:
    inline static const QString kNoModifierMessage = QStringLiteral("Add at least one modifier key.");
    inline static const QString kDuplicateMessage =
        QStringLiteral("This shortcut is already assigned to another Vesk action.");
    inline static const QString kReleaseFailedMessage =
        QStringLiteral("Previous global shortcuts could not be unregistered; configuration was not replaced.");
    inline static const QString kKeyNotOnKeyboardMessage =
        QStringLiteral("The current keyboard layout has no such key.");
    inline static const QString kUnavailableMessage = QStringLiteral(
        "Global shortcuts are unavailable: they need an X11 display (an X11 session or XWayland).");
    // "The X server rejected this shortcut (status N)."
    static QString rejectedMessage(int status);

    // Connects to the X11 display (`displayName`, or $DISPLAY when empty),
    // takes over the change callback of `settings` and registers every
    // binding; the actions drive `state`.
    GlobalHotKeyManager(AppState& state, GlobalHotKeySettingsStore& settings, const QString& displayName = {},
        QObject* parent = nullptr);
    // Shuts down.
    ~GlobalHotKeyManager() override;

    bool isAvailable() const { return m_grabber != nullptr; }

    // Brings the registered hot keys in line with the store's bindings,
    // touching only actions whose binding changed, and publishes the
    // messages. Nothing after shutdown.
    void registerBindings();
    // Performs the action registered under `hotKeyID`; nothing for an
    // unknown id, after shutdown or once the state is gone.
    void perform(quint32 hotKeyID);
    // Saves a waiting edit, releases every hot key and lets go of the store
    // and the state. Acts once.
    void shutdown();

    // How a radio preset starts its station: `store` gives the radio store
    // (creating it on first use), `start` starts a station. Without them the
    // preset keys do nothing.
    void setRadioPresetHandlers(std::function<InternetRadioStore&()> store,
        std::function<void(const InternetRadioStation&)> start);

private:
    bool releaseAction(GlobalHotKeyAction action);

    QPointer<AppState> m_state;
    QPointer<GlobalHotKeySettingsStore> m_settings;
    std::unique_ptr<X11HotKeyGrabber> m_grabber;
    QHash<GlobalHotKeyAction, GlobalHotKeyBinding> m_registeredBindings;
    std::function<InternetRadioStore&()> m_radioStore;
    std::function<void(const InternetRadioStation&)> m_startRadio;
    bool m_isShutdown = false;
};

} // namespace vesk
