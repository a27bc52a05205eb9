#include "ui/windows/QuickControllerWindowPin.h"

#include "platform/x11/X11WindowPin.h"

#include <QEvent>
#include <QGuiApplication>

namespace vesk {

WindowPinTarget WindowPinTarget::forPlatform()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    // One connection for every pinned window of the process: a connection to
    // the display is a process resource, not one for each window to open.
    static const std::shared_ptr<X11WindowPin> pin = X11WindowPin::open();
    if (!pin)
        return {};
    return {
        [](WId window) { return pin->isAbove(window); },
        [](WId window, bool above) { pin->setAbove(window, above); },
        [](WId window) { return pin->isOnAllDesktops(window); },
        [](WId window) { pin->setOnAllDesktops(window); },
    };
}

QuickControllerWindowPin::QuickControllerWindowPin(QWidget* content, WindowPinTarget target)
    : QObject(content)
    , m_content(content)
    , m_target(std::move(target))
{
    content->installEventFilter(this);
}

void QuickControllerWindowPin::setFloats(bool floats)
{
    if (m_floats == floats)
        return;
    m_floats = floats;
    if (m_window != 0)
        apply();
}

bool QuickControllerWindowPin::eventFilter(QObject* watched, QEvent* event)
{
    // The content's show event comes after its window's native handle is
    // made and before the window is mapped.
    if (watched == m_content && event->type() == QEvent::Show) {
        const WId window = m_content->window()->internalWinId();
        if (window != 0 && window != m_window) {
            m_window = window;
            apply();
        }
    }
    return QObject::eventFilter(watched, event);
}

void QuickControllerWindowPin::apply()
{
    if (!m_target.canWrite())
        return;
    if (m_target.isAbove(m_window) != m_floats)
        m_target.setAbove(m_window, m_floats);
    if (!m_target.isOnAllDesktops(m_window))
        m_target.setOnAllDesktops(m_window);
}

} // namespace vesk

#include "moc_QuickControllerWindowPin.cpp"
