/*
 * Watches the main window and its native window handle through one event filter and turns what
 * happens there into mainWindowEvent signals. The signals carry no state, so a listener asks
 * mainWindowState for the current values. The filter returns false on every path, so the window
 * still gets all its events.
 */
#include "ui/main/MainWindowVisibilityTracker.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace vesk {

MainWindowVisibilityTracker::MainWindowVisibilityTracker(QWidget* window)
    : MainWindowVisibility(window)
    , m_window(window)
{
    window->installEventFilter(this);
    watchWindowHandle();
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
        [this] { Q_EMIT applicationOcclusionChanged(); });
}

std::optional<MainWindowVisibility::WindowState> MainWindowVisibilityTracker::mainWindowState() const
{
    if (!m_window)
        return std::nullopt;
    WindowState state;
    state.visible = m_window->isVisible();
    state.miniaturized = m_window->isMinimized();
    // Before a native handle exists there is nothing to ask, so the window counts as exposed and
    // the visible flag decides.
    state.occlusionVisible = !m_handle || m_handle->isExposed();
    return state;
}

bool MainWindowVisibilityTracker::applicationOcclusionVisible() const
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // An inactive application still counts as visible, since its windows may be in plain view.
    return state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended;
}

void MainWindowVisibilityTracker::watchWindowHandle()
{
    // The handle can be missing at construction and be replaced later, so this runs again on Show
    // and WinIdChange and moves the filter to the new one.
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (handle == m_handle)
        return;
    if (m_handle)
        m_handle->removeEventFilter(this);
    m_handle = handle;
    if (m_handle)
        m_handle->installEventFilter(this);
}

bool MainWindowVisibilityTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_handle) {
        if (event->type() == QEvent::Expose)
            Q_EMIT mainWindowEvent(Event::OcclusionChanged);
        return false;
    }
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        watchWindowHandle();
        Q_EMIT mainWindowEvent(Event::OcclusionChanged);
        break;
    case QEvent::Hide:
        // Closing hides the window; a close that is refused keeps it shown,
        // so the hiding, not the close request, is what counts.
        Q_EMIT mainWindowEvent(Event::OcclusionChanged);
        break;
    case QEvent::WindowStateChange: {
        const bool minimized = m_window->isMinimized();
        // This event also comes for maximizing and full screen; the remembered flag lets only real
        // changes of the minimized state through.
        if (minimized != m_wasMinimized) {
            m_wasMinimized = minimized;
            Q_EMIT mainWindowEvent(minimized ? Event::Miniaturized : Event::Deminiaturized);
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace vesk

#include "moc_MainWindowVisibilityTracker.cpp"
