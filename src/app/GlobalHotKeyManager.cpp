/*
 * Keeps the X11 key grabs in line with the bindings in the settings store and carries out the
 * action when a grabbed key is pressed. A change in the store and a lost connection both lead to
 * registerBindings, which compares the wanted bindings with the grabs held and hands the resulting
 * messages to the store. A press arrives as a numeric id, is turned back into an action and drives
 * the player state or the radio handlers. After shutdown none of this can start again.
 */
#include "app/GlobalHotKeyManager.h"

#include "app/VolumeSteps.h"

#include "state/appstate/AppState.h"
#include "state/hotkeys/GlobalHotKeyKeyOption.h"
#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include "platform/x11/X11HotKeyGrabber.h"
#include "radio/InternetRadioStore.h"

#include <QSet>

namespace vesk {

namespace {

// Maps each mask bit on its own, so control plus shift gives both Qt flags; bits outside the four
// masks are dropped.
Qt::KeyboardModifiers qtModifiers(quint32 modifiers)
{
    Qt::KeyboardModifiers result;
    if (modifiers & GlobalHotKeyBinding::kControlMask)
        result |= Qt::ControlModifier;
    if (modifiers & GlobalHotKeyBinding::kAltMask)
        result |= Qt::AltModifier;
    if (modifiers & GlobalHotKeyBinding::kShiftMask)
        result |= Qt::ShiftModifier;
    if (modifiers & GlobalHotKeyBinding::kSuperMask)
        result |= Qt::MetaModifier;
    return result;
}

} // namespace

QString GlobalHotKeyManager::rejectedMessage(int status)
{
    return QStringLiteral("The X server rejected this shortcut (status ") + QString::number(status)
        + QStringLiteral(").");
}

GlobalHotKeyManager::GlobalHotKeyManager(
    AppState& state, GlobalHotKeySettingsStore& settings, const QString& displayName, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_settings(&settings)
{
    VeskResult<std::unique_ptr<X11HotKeyGrabber>> grabber = X11HotKeyGrabber::open(displayName);
    if (grabber) {
        m_grabber = std::move(grabber).value();
        // The callbacks hold a guarded pointer, so a call after this object is destroyed does
        // nothing.
        QPointer<GlobalHotKeyManager> self(this);
        m_grabber->onPressed = [self](quint32 id) {
            if (self)
                self->perform(id);
        };
        // Takes the same way as a settings change; the connection check there clears the record of
        // grabs and reports hot keys as unavailable.
        m_grabber->onConnectionLost = [self] {
            if (self)
                self->registerBindings();
        };
        m_settings->setUnavailableMessage(std::nullopt);
    } else {
        m_settings->setUnavailableMessage(kUnavailableMessage);
    }
    QPointer<GlobalHotKeyManager> self(this);
    m_settings->onBindingsChanged = [self](const QSet<GlobalHotKeyAction>&) {
        if (self)
            self->registerBindings();
    };
    registerBindings();
}

GlobalHotKeyManager::~GlobalHotKeyManager()
{
    shutdown();
}

void GlobalHotKeyManager::registerBindings()
{
    if (m_isShutdown || !m_grabber || !m_settings)
        return;
    if (!m_grabber->isConnected()) {
        m_registeredBindings.clear();
        m_settings->setRegistrationMessages({});
        m_settings->setUnavailableMessage(kUnavailableMessage);
        return;
    }
    GlobalHotKeyMessages messages;
    QHash<GlobalHotKeyAction, GlobalHotKeyBinding> wanted;
    QSet<QString> signatures;
    for (const GlobalHotKeyBinding& binding : m_settings->bindings()) {
        if (!binding.isEnabled)
            continue;
        if (binding.modifiers == 0) {
            messages.insert(binding.action, kNoModifierMessage);
            continue;
        }
        // Key code and modifier bits together identify a combination: key code 38 with modifiers 4
        // gives "38:4". Disabled bindings and those without a modifier were skipped above and
        // claim none.
        const QString signature = QString::number(binding.keyCode) + QLatin1Char(':') + QString::number(binding.modifiers);
        if (signatures.contains(signature)) {
            // The earlier action in the order keeps a contested combination.
            messages.insert(binding.action, kDuplicateMessage);
            continue;
        }
        signatures.insert(signature);
        wanted.insert(binding.action, binding);
    }

    // Visits every action, not just the wanted ones, so that a binding since disabled or turned
    // down above has its grab released.
    for (GlobalHotKeyAction action : allGlobalHotKeyActions()) {
        const auto want = wanted.constFind(action);
        const bool isRegistered = m_grabber->holds(hotKeyID(action));
        if (want != wanted.constEnd() && isRegistered && m_registeredBindings.value(action) == *want)
            continue;
        // The old grab must go before a new one is asked for under the same id. If it cannot be
        // released, its record stays too, and a later run can try again.
        if (isRegistered && !releaseAction(action)) {
            messages.insert(action, kReleaseFailedMessage);
            continue;
        }
        if (want == wanted.constEnd())
            continue;
        const int status = m_grabber->grab(hotKeyID(action),
            GlobalHotKeyKeyOption::option(want->keyCode).value_or(GlobalHotKeyKeyOption{}).qtKey,
            qtModifiers(want->modifiers));
        // Recorded only on success, so a refused binding is not mistaken for a registered one at
        // the next run.
        if (status == 0)
            m_registeredBindings.insert(action, *want);
        else if (status == X11HotKeyGrabber::kKeyNotOnKeyboard)
            messages.insert(action, kKeyNotOnKeyboardMessage);
        else
            messages.insert(action, rejectedMessage(status));
    }
    m_settings->setRegistrationMessages(messages);
}

bool GlobalHotKeyManager::releaseAction(GlobalHotKeyAction action)
{
    if (m_grabber->release(hotKeyID(action)) != 0)
        return false;
    m_registeredBindings.remove(action);
    return true;
}

void GlobalHotKeyManager::perform(quint32 id)
{
    if (m_isShutdown)
        return;
    const std::optional<GlobalHotKeyAction> action = globalHotKeyActionForHotKeyID(id);
    if (!action || !m_state)
        return;
    AppState& state = *m_state;
    switch (*action) {
    case GlobalHotKeyAction::playPause: state.togglePlayPause(); return;
    case GlobalHotKeyAction::previous: state.playPrevious(); return;
    case GlobalHotKeyAction::next: state.playNext(); return;
    case GlobalHotKeyAction::volumeUp: raiseVolume(state); return;
    case GlobalHotKeyAction::volumeDown: lowerVolume(state); return;
    default: break;
    }
    // The actions left over are treated as radio presets and need both handlers.
    if (!m_radioStore || !m_startRadio)
        return;
    // A preset without a station leaves playback as it is.
    if (const std::optional<InternetRadioStation> station = m_radioStore().station(*presetNumber(*action)))
        m_startRadio(*station);
}

// The order matters: the waiting edit is flushed while the store is still attached, grabs are
// released while the grabber exists, and the pointers are cleared last. A second call, such as the
// destructor's, returns at the flag.
void GlobalHotKeyManager::shutdown()
{
    if (m_isShutdown)
        return;
    m_isShutdown = true;
    if (m_settings) {
        // A save this causes finds the manager shut down and registers nothing.
        m_settings->flushPendingCommit();
        m_settings->onBindingsChanged = nullptr;
    }
    if (m_grabber) {
        for (GlobalHotKeyAction action : allGlobalHotKeyActions()) {
            if (m_grabber->holds(hotKeyID(action)))
                releaseAction(action);
        }
        // Closing the connection ends any grab a failed release left.
        m_grabber.reset();
    }
    m_settings.clear();
    m_state.clear();
}

void GlobalHotKeyManager::setRadioPresetHandlers(std::function<InternetRadioStore&()> store,
    std::function<void(const InternetRadioStation&)> start)
{
    m_radioStore = std::move(store);
    m_startRadio = std::move(start);
}

} // namespace vesk

#include "moc_GlobalHotKeyManager.cpp"
