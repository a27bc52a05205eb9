/*
 * Keeps windows with the main title invisible until one of them is revealed. An application-wide
 * event filter catches show events and claims matching windows, setting their opacity to 0 after
 * recording it. Adoption marks a window as attached, after which claims leave its opacity to the
 * adopter. The reveal undoes the guarding of the remaining windows, stops the filter and then
 * signals completion.
 */
#include "app/MainWindowStartupVisibilityGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cmath>
#include <utility>

namespace vesk {

MainWindowStartupVisibilityGate::MainWindowStartupVisibilityGate(QObject* parent)
    : QObject(parent)
{
}

MainWindowStartupVisibilityGate::~MainWindowStartupVisibilityGate()
{
    if (m_watching) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
}

double MainWindowStartupVisibilityGate::revealOpacity(double recorded)
{
    return std::isfinite(recorded) && recorded > 0 ? recorded : 1.0;
}

bool MainWindowStartupVisibilityGate::claim(QWidget* window)
{
    if (!window || window->windowTitle() != kMainWindowTitle)
        return false;
    if (!m_attached.contains(window)) {
        // A second claim would read the 0 set below, and an opacity of 0.8 would come back as 1.0.
        if (!m_guarded.contains(window))
            m_guarded.insert(window, {window, revealOpacity(window->windowOpacity())});
        window->setWindowOpacity(0);
    }
    return true;
}

// Call this before making the window transparent: if it was not claimed earlier, its opacity is
// read here. If it was, the recorded value is used, as the current one is already 0.
double MainWindowStartupVisibilityGate::adopt(QWidget* window)
{
    m_attached.insert(window);
    const auto it = m_guarded.constFind(window);
    if (it != m_guarded.constEnd())
        return it->opacity;
    const double opacity = revealOpacity(window->windowOpacity());
    m_guarded.insert(window, {window, opacity});
    return opacity;
}

void MainWindowStartupVisibilityGate::reveal(QWidget* window)
{
    // The revealed window is taken out first so the loop does not hide it. Its opacity is not set
    // here; that is left to the caller.
    m_guarded.remove(window);
    m_attached.remove(window);
    // The registry is emptied before the loop, so code triggered by hide() does not find the old
    // entries.
    const QHash<QWidget*, GuardedWindow> others = std::exchange(m_guarded, {});
    m_attached.clear();
    for (const GuardedWindow& other : others) {
        if (!other.window)
            continue;
        // Hidden before its opacity returns, otherwise it would flash on screen.
        if (other.window->isVisible())
            other.window->hide();
        other.window->setWindowOpacity(other.opacity);
    }
    if (m_watching) {
        m_watching = false;
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
    Q_EMIT startupVisibilityCompleted(window);
}

// Only forgets the window; its opacity and visibility stay as they are, so the caller must restore
// them.
void MainWindowStartupVisibilityGate::release(QWidget* window)
{
    m_guarded.remove(window);
    m_attached.remove(window);
}

bool MainWindowStartupVisibilityGate::isGuarded(QWidget* window) const
{
    return m_guarded.contains(window);
}

void MainWindowStartupVisibilityGate::watchWindowsAboutToAppear()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application m_watching stays false, so a later call can still install the filter.
    if (m_watching || !app)
        return;
    m_watching = true;
    app->installEventFilter(this);
}

bool MainWindowStartupVisibilityGate::eventFilter(QObject* watched, QEvent* event)
{
    // A top-level widget gets its show event before its window is mapped.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow())
            claim(widget);
    }
    // The event is never consumed, so showing goes on as usual.
    return false;
}

} // namespace vesk

#include "moc_MainWindowStartupVisibilityGate.cpp"
