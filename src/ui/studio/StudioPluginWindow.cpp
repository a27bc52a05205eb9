/*
 * Hosts a plug-in's X11 interface inside a Qt window. open() builds the window, embeds the
 * interface in the native container and starts a timer that keeps the interface running. The
 * user's closing, closeNow() and the destructor all lead to finish(), which does its work once:
 * stop the timer, free the interface, emit closed().
 */
#include "ui/studio/StudioPluginWindow.h"

#include "platform/lv2/Lv2PluginWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace vesk {

StudioPluginWindow::StudioPluginWindow()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new QWidget(this);
    // The plug-in's X11 window becomes a child of this widget's own window.
    m_container->setAttribute(Qt::WA_NativeWindow);
    layout->addWidget(m_container);
    resize(kWidth, kHeight);
    m_idle.setInterval(kIdleIntervalMilliseconds);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        // When idle() returns false, close() leads through closeEvent() to finish(), which frees
        // m_plugin, so nothing may use it after this call.
        if (m_plugin && !m_plugin->idle())
            close();
    });
}

StudioPluginWindow::~StudioPluginWindow()
{
    finish();
}

VeskResult<std::unique_ptr<StudioPluginWindow>> StudioPluginWindow::open(lv2::Lv2Effect& effect, const QString& title)
{
    std::unique_ptr<StudioPluginWindow> window(new StudioPluginWindow);
    window->setWindowTitle(title);
    auto plugin = lv2::Lv2PluginWindow::open(effect, uintptr_t(window->m_container->winId()));
    // The half-built window is destroyed on this return. Its closed() signal reaches nobody, since
    // callers connect only after a successful open.
    if (!plugin)
        return plugin.error();
    window->m_plugin = std::move(*plugin);
    // Unless both sizes are positive the default of 640 × 480 stays.
    if (window->m_plugin->requestedWidth() > 0 && window->m_plugin->requestedHeight() > 0)
        window->resize(window->m_plugin->requestedWidth(), window->m_plugin->requestedHeight());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred after the resize, because the corner depends on the size: a frame 640 wide in an
        // area 1920 wide starts at x = 640.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->m_idle.start();
    return window;
}

uintptr_t StudioPluginWindow::pluginWindowId() const
{
    return m_plugin ? m_plugin->windowId() : 0;
}

uintptr_t StudioPluginWindow::containerWindowId() const
{
    return uintptr_t(m_container->winId());
}

void StudioPluginWindow::closeNow()
{
    finish();
    hide();
}

void StudioPluginWindow::closeEvent(QCloseEvent* event)
{
    finish();
    QWidget::closeEvent(event);
}

void StudioPluginWindow::finish()
{
    if (m_finished)
        return;
    // Set before the signal goes out, so a listener that closes the window again returns at the
    // check above.
    m_finished = true;
    m_idle.stop();
    m_plugin.reset();
    Q_EMIT closed();
}

} // namespace vesk

#include "moc_StudioPluginWindow.cpp"
