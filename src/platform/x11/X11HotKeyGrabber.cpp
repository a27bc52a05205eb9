#include "platform/x11/X11HotKeyGrabber.h"

#include <QMetaObject>
#include <QSet>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vesk {

namespace {

// The error code of the last failed request while a grab or release runs.
// Process-wide because Xlib's error handler is.
int g_requestError = 0;

int recordRequestError(Display*, XErrorEvent* event)
{
    if (g_requestError == 0)
        g_requestError = event->error_code;
    return 0;
}

// Runs `requests` and waits for the server to answer them; answers the
// first error code they caused, or 0.
template <typename Requests>
int synchronously(Display* display, Requests requests)
{
    g_requestError = 0;
    XErrorHandler previous = XSetErrorHandler(recordRequestError);
    requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return std::exchange(g_requestError, 0);
}

KeySym keySymFor(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return XK_0 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return XK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    default: return NoSymbol;
    }
}

unsigned int x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned int mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= ControlMask;
    if (modifiers & Qt::AltModifier)
        mask |= Mod1Mask;
    if (modifiers & Qt::ShiftModifier)
        mask |= ShiftMask;
    if (modifiers & Qt::MetaModifier)
        mask |= Mod4Mask;
    return mask;
}

constexpr unsigned int kShortcutModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
constexpr int kLockVariantCount = 4;

// The modifier bit the keyboard map gives Num Lock (usually Mod2).
unsigned int numLockMask(Display* display)
{
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return 0;
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                mask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask;
}

void ignoreLostConnection(Display*, void*) {}

// Xlib's handler for a broken connection is process-wide and its default
// ends the process. Ours returns for the grabbers' own connections, so
// that their exit handlers decide, and hands every other connection (the
// toolkit's, if it uses Xlib) to the handler that was there before.
QSet<Display*>& grabberDisplays()
{
    static QSet<Display*> displays;
    return displays;
}

XIOErrorHandler g_previousIOErrorHandler = nullptr;

int onBrokenConnection(Display* display)
{
    if (grabberDisplays().contains(display) || !g_previousIOErrorHandler)
        return 0;
    return g_previousIOErrorHandler(display);
}

void watchForBrokenConnection(Display* display, XIOErrorExitHandler exitHandler, void* data)
{
    static const bool installed = [] {
        g_previousIOErrorHandler = XSetIOErrorHandler(onBrokenConnection);
        return true;
    }();
    (void)installed;
    grabberDisplays().insert(display);
    XSetIOErrorExitHandler(display, exitHandler, data);
}

} // namespace

struct X11HotKeyGrabber::Connection {
    Display* display = nullptr;
    Window root = 0;

    ~Connection()
    {
        if (!display)
            return;
        XCloseDisplay(display);
        grabberDisplays().remove(display);
    }
};

VeskResult<std::unique_ptr<X11HotKeyGrabber>> X11HotKeyGrabber::open(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!connection->display)
        return VeskError::generic(QStringLiteral("No X11 display is available."));
    connection->root = DefaultRootWindow(connection->display);
    return std::unique_ptr<X11HotKeyGrabber>(new X11HotKeyGrabber(std::move(connection)));
}

X11HotKeyGrabber::X11HotKeyGrabber(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
    Display* display = m_connection->display;
    // Xlib ends the process when a connection breaks unless told otherwise;
    // losing the hot keys must not take the player with it.
    watchForBrokenConnection(display, &X11HotKeyGrabber::connectionLost, this);
    // Without detectable auto-repeat a held key would also send releases;
    // only presses matter here, so this merely keeps the queue short.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    m_numLockMask = numLockMask(display);
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11HotKeyGrabber::readEvents);
}

X11HotKeyGrabber::~X11HotKeyGrabber()
{
    m_notifier->setEnabled(false);
    // A break found while closing must not reach a grabber that is gone.
    XSetIOErrorExitHandler(m_connection->display, &ignoreLostConnection, nullptr);
    for (quint32 id : m_grabs.keys())
        release(id);
    m_connection.reset();
}

void X11HotKeyGrabber::connectionLost(Display*, void* grabber)
{
    // Called from inside the Xlib call that found the connection broken;
    // from here on the display is only closed.
    auto* self = static_cast<X11HotKeyGrabber*>(grabber);
    self->m_connectionLost = true;
    self->m_notifier->setEnabled(false);
    self->m_grabs.clear();
    QMetaObject::invokeMethod(self, [self] {
        if (self->onConnectionLost)
            self->onConnectionLost();
    }, Qt::QueuedConnection);
}

unsigned int X11HotKeyGrabber::lockVariant(int index) const
{
    const unsigned int variants[kLockVariantCount] = {0, LockMask, m_numLockMask, LockMask | m_numLockMask};
    return variants[index];
}

int X11HotKeyGrabber::grab(quint32 id, int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (m_connectionLost)
        return kDisplayGone;
    Display* display = m_connection->display;
    const KeySym symbol = keySymFor(qtKey);
    const KeyCode keycode = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (keycode == 0)
        return kKeyNotOnKeyboard;
    const Grab wanted{keycode, x11Modifiers(modifiers)};
    const int status = synchronously(display, [&] {
        for (int i = 0; i < kLockVariantCount; ++i)
            XGrabKey(display, keycode, wanted.modifiers | lockVariant(i), m_connection->root, False, GrabModeAsync,
                GrabModeAsync);
    });
    if (status != 0) {
        // Some variants may have been granted before the refusal.
        synchronously(display, [&] {
            for (int i = 0; i < kLockVariantCount; ++i)
                XUngrabKey(display, keycode, wanted.modifiers | lockVariant(i), m_connection->root);
        });
    } else {
        m_grabs.insert(id, wanted);
    }
    scheduleRead();
    return status;
}

int X11HotKeyGrabber::release(quint32 id)
{
    const auto found = m_grabs.constFind(id);
    if (found == m_grabs.constEnd())
        return 0;
    if (m_connectionLost)
        return kDisplayGone;
    Display* display = m_connection->display;
    const Grab held = *found;
    const int status = synchronously(display, [&] {
        for (int i = 0; i < kLockVariantCount; ++i)
            XUngrabKey(display, held.keycode, held.modifiers | lockVariant(i), m_connection->root);
    });
    if (status == 0)
        m_grabs.remove(id);
    scheduleRead();
    return status;
}

void X11HotKeyGrabber::scheduleRead()
{
    // A synchronous round trip may have moved events into Xlib's queue,
    // where the socket notifier no longer sees them. They are read on the
    // next turn of the event loop, never inside the caller's own step.
    QMetaObject::invokeMethod(this, &X11HotKeyGrabber::readEvents, Qt::QueuedConnection);
}

void X11HotKeyGrabber::readEvents()
{
    Display* display = m_connection->display;
    QList<quint32> pressed;
    while (!m_connectionLost && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (event.type != KeyPress)
            continue;
        const unsigned int modifiers = event.xkey.state & kShortcutModifiers;
        for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
            if (it->keycode == event.xkey.keycode && it->modifiers == modifiers)
                pressed.append(it.key());
        }
    }
    // Reported after the queue is read, so an action that grabs or
    // releases keys does not run in the middle of the loop.
    for (quint32 id : pressed) {
        if (onPressed)
            onPressed(id);
    }
}

} // namespace vesk

#include "moc_X11HotKeyGrabber.cpp"
