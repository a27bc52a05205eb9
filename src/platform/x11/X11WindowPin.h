#pragma once

#include <memory>

struct _XDisplay;

namespace vesk {

// Keeps a top-level X11 window above other windows (_NET_WM_STATE_ABOVE) and
// on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF), as the EWMH describes them.
// A window that is not mapped yet carries both as properties, which the
// window manager reads when it maps the window; a mapped window is changed
// through client messages to the root window, so the window manager keeps
// its own state in step. The reads answer what the window's properties say
// now.
//
// Uses a connection of its own, so it works whichever toolkit made the
// window. Main thread only.
class X11WindowPin {
public:
    static constexpr unsigned long kAllDesktops = 0xFFFFFFFFUL;

    // Connects to $DISPLAY; null when there is no X11 display to reach.
    static std::unique_ptr<X11WindowPin> open();
    ~X11WindowPin();
    X11WindowPin(const X11WindowPin&) = delete;
    X11WindowPin& operator=(const X11WindowPin&) = delete;

    bool isAbove(unsigned long window) const;
    void setAbove(unsigned long window, bool above);
    bool isOnAllDesktops(unsigned long window) const;
    void setOnAllDesktops(unsigned long window);

private:
    explicit X11WindowPin(::_XDisplay* display);
    bool isMapped(unsigned long window) const;
    void sendToRoot(unsigned long window, unsigned long messageType, const long (&data)[5]);

    ::_XDisplay* m_display = nullptr;
    unsigned long m_state = 0;
    unsigned long m_above = 0;
    unsigned long m_desktop = 0;
};

} // namespace vesk
