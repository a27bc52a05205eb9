/*
 * Reads and changes two window manager hints over a private display connection that open() makes
 * and the destructor closes. Requests about a window run inside quietly(), which swaps Xlib's
 * process-wide error handler, so a window that vanished reads as unset instead of ending the
 * process. The setters ask isMapped() first and then either rewrite the property or go through
 * sendToRoot().
 */
#include "platform/x11/X11WindowPin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace vesk {

namespace {

// Numbers the EWMH fixes for client messages: the action of a state change, and the source
// indication of a normal application.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kSourceApplication = 1;

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

// Runs `requests` with errors ignored (a window destroyed meanwhile must not
// end the process through Xlib's default handler) and waits for the server.
template <typename Requests>
auto quietly(Display* display, Requests requests)
{
    // The guard's destructor runs after requests() has produced its result. It syncs before
    // putting the old handler back, because errors of requests without a reply, such as
    // XChangeProperty, arrive only then.
    XErrorHandler previous = XSetErrorHandler(ignoreError);
    struct Restore {
        Display* display;
        XErrorHandler previous;
        ~Restore()
        {
            XSync(display, False);
            XSetErrorHandler(previous);
        }
    } restore{display, previous};
    return requests();
}

// A window's 32-bit property as a list of values (empty when it has none).
std::vector<unsigned long> property(Display* display, Window window, Atom name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // The length counts 32-bit units, so at most 1024 values are read.
    if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &actualType, &format, &count, &remaining,
            &data) == Success
        && data) {
        // A property of another type or format gives an empty list, but its buffer still has to be
        // freed.
        if (actualType == type && format == 32) {
            // Xlib hands 32-bit values as longs, sign-extended on 64-bit
            // systems: keep their low 32 bits.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                values.push_back(longs[i] & 0xFFFFFFFFUL);
        }
        XFree(data);
    }
    return values;
}

} // namespace

std::unique_ptr<X11WindowPin> X11WindowPin::open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    return std::unique_ptr<X11WindowPin>(new X11WindowPin(display));
}

// With False the server creates a missing atom, so the ids are valid even before a window manager
// has used them.
X11WindowPin::X11WindowPin(Display* display)
    : m_display(display)
    , m_state(XInternAtom(display, "_NET_WM_STATE", False))
    , m_above(XInternAtom(display, "_NET_WM_STATE_ABOVE", False))
    , m_desktop(XInternAtom(display, "_NET_WM_DESKTOP", False))
{
}

X11WindowPin::~X11WindowPin()
{
    XCloseDisplay(m_display);
}

bool X11WindowPin::isMapped(unsigned long window) const
{
    XWindowAttributes attributes{};
    // A destroyed window counts as not mapped. IsUnviewable, a mapped window under an unmapped
    // ancestor, counts as mapped.
    return quietly(m_display, [&] { return XGetWindowAttributes(m_display, window, &attributes) != 0; })
        && attributes.map_state != IsUnmapped;
}

bool X11WindowPin::isAbove(unsigned long window) const
{
    const std::vector<unsigned long> states
        = quietly(m_display, [&] { return property(m_display, window, m_state, XA_ATOM); });
    return std::find(states.begin(), states.end(), m_above) != states.end();
}

void X11WindowPin::setAbove(unsigned long window, bool above)
{
    if (isMapped(window)) {
        // Action, first state, no second state, source: pinning sends {1, m_above, 0, 1, 0}.
        const long data[5] = {above ? kStateAdd : kStateRemove, long(m_above), 0, kSourceApplication, 0};
        sendToRoot(window, m_state, data);
    } else {
        // Keep the other states the window already asks for.
        quietly(m_display, [&] {
            std::vector<unsigned long> states = property(m_display, window, m_state, XA_ATOM);
            // Erasing first keeps the atom from appearing twice when the window is already pinned.
            std::erase(states, m_above);
            if (above)
                states.push_back(m_above);
            XChangeProperty(m_display, window, m_state, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
        });
    }
}

bool X11WindowPin::isOnAllDesktops(unsigned long window) const
{
    const std::vector<unsigned long> desktop
        = quietly(m_display, [&] { return property(m_display, window, m_desktop, XA_CARDINAL); });
    // A missing property is an empty list and answers false. A stored -1 matches because
    // property() masks it to 0xFFFFFFFF.
    return desktop.size() == 1 && desktop.front() == kAllDesktops;
}

void X11WindowPin::setOnAllDesktops(unsigned long window)
{
    if (isMapped(window)) {
        const long data[5] = {long(kAllDesktops), kSourceApplication, 0, 0, 0};
        sendToRoot(window, m_desktop, data);
    } else {
        const unsigned long all = kAllDesktops;
        quietly(m_display, [&] {
            XChangeProperty(m_display, window, m_desktop, XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&all), 1);
        });
    }
}

void X11WindowPin::sendToRoot(unsigned long window, unsigned long messageType, const long (&data)[5])
{
    // The event goes to the root window, while its window field names the window to change.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = messageType;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    quietly(m_display, [&] {
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
            &event);
    });
}

} // namespace vesk
