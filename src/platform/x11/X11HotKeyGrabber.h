#pragma once

#include "core/VeskResult.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class QSocketNotifier;
struct _XDisplay;

namespace vesk {

// System-wide hot keys on an X11 display (X.Org or XWayland): key grabs on
// the root window over a connection of its own, so they fire while another
// application is in front. Each grab is made with every combination of
// Caps Lock and Num Lock, so those locks never keep a shortcut from working.
// Key presses are read on the main thread through a socket notifier on the
// connection and reported through `onPressed`.
//
// Main thread only. The Xlib error handler is process-wide; it is replaced
// only for the span of one synchronous grab or release and put back after.
class X11HotKeyGrabber : public QObject {
    Q_OBJECT
public:
    // The status of a grab whose key the current keyboard map lacks.
    static constexpr int kKeyNotOnKeyboard = -1;
    // The status of every grab and release once the connection is lost.
    static constexpr int kDisplayGone = -2;

    // Connects to `displayName`, or to $DISPLAY when it is empty. Fails when
    // there is no X11 display to reach (a Wayland session without
    // XWayland, a headless run).
    static VeskResult<std::unique_ptr<X11HotKeyGrabber>> open(const QString& displayName = {});
    // Releases every grab and closes the connection.
    ~X11HotKeyGrabber() override;

    // Grabs `qtKey` with exactly `modifiers` (Control, Alt, Shift, Meta for
    // the Super key) under `id`, replacing nothing: the caller releases an
    // id before grabbing it again. Answers 0, kKeyNotOnKeyboard, or the X
    // error code with which the server refused (BadAccess when another
    // client holds the combination); a refused grab leaves nothing behind.
    int grab(quint32 id, int qtKey, Qt::KeyboardModifiers modifiers);
    // Releases the grab of `id`; answers 0 or the X error code. An id that
    // holds no grab is released at once.
    int release(quint32 id);
    bool holds(quint32 id) const { return m_grabs.contains(id); }
    // False once the X server has gone away (an X server or XWayland that
    // ended): the process goes on, and no key is grabbed or reported again.
    bool isConnected() const { return !m_connectionLost; }

    // Called on the main thread with the id of each pressed combination.
    std::function<void(quint32 id)> onPressed;
    // Called on the main thread, once, after the connection was lost.
    std::function<void()> onConnectionLost;

private:
    struct Grab {
        unsigned int keycode = 0;
        unsigned int modifiers = 0;
    };
    struct Connection;

    explicit X11HotKeyGrabber(std::unique_ptr<Connection> connection);
    static void connectionLost(::_XDisplay* display, void* grabber);
    void readEvents();
    void scheduleRead();
    unsigned int lockVariant(int index) const;

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    QHash<quint32, Grab> m_grabs;
    unsigned int m_numLockMask = 0;
    bool m_connectionLost = false;
};

} // namespace vesk
