#include "app/MainWindowStartupVisibilityGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cmath>
#include <utility>

namespace vesk {

MainWindowStartupVisibilityGate& MainWindowStartupVisibilityGate::instance()
{
    static MainWindowStartupVisibilityGate* gate = new MainWindowStartupVisibilityGate;
    return *gate;
}

double MainWindowStartupVisibilityGate::revealOpacity(double recorded)
{
    return std::isfinite(recorded) && recorded > 0 ? recorded : 1.0;
}

bool MainWindowStartupVisibilityGate::claim(QWidget* window)
{
    if (!window || window->windowTitle() != kMainWindowTitle)
        return false;
    MainWindowStartupVisibilityGate& gate = instance();
    if (!gate.m_attached.contains(window)) {
        if (!gate.m_guarded.contains(window))
            gate.m_guarded.insert(window, {window, revealOpacity(window->windowOpacity())});
        window->setWindowOpacity(0);
    }
    return true;
}

double MainWindowStartupVisibilityGate::adopt(QWidget* window)
{
    MainWindowStartupVisibilityGate& gate = instance();
    gate.m_attached.insert(window);
    const auto it = gate.m_guarded.constFind(window);
    if (it != gate.m_guarded.constEnd())
        return it->opacity;
    const double opacity = revealOpacity(window->windowOpacity());
    gate.m_guarded.insert(window, {window, opacity});
    return opacity;
}

void MainWindowStartupVisibilityGate::reveal(QWidget* window)
{
    MainWindowStartupVisibilityGate& gate = instance();
    gate.m_guarded.remove(window);
    gate.m_attached.remove(window);
    const QHash<QWidget*, GuardedWindow> others = std::exchange(gate.m_guarded, {});
    gate.m_attached.clear();
    for (const GuardedWindow& other : others) {
        if (!other.window)
            continue;
        if (other.window->isVisible())
            other.window->hide();
        other.window->setWindowOpacity(other.opacity);
    }
    if (gate.m_watching) {
        gate.m_watching = false;
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(&gate);
    }
    Q_EMIT gate.startupVisibilityCompleted(window);
}

void MainWindowStartupVisibilityGate::release(QWidget* window)
{
    MainWindowStartupVisibilityGate& gate = instance();
    gate.m_guarded.remove(window);
    gate.m_attached.remove(window);
}

bool MainWindowStartupVisibilityGate::isGuarded(QWidget* window)
{
    return instance().m_guarded.contains(window);
}

void MainWindowStartupVisibilityGate::watchWindowsAboutToAppear()
{
    MainWindowStartupVisibilityGate& gate = instance();
    QCoreApplication* app = QCoreApplication::instance();
    if (gate.m_watching || !app)
        return;
    gate.m_watching = true;
    app->installEventFilter(&gate);
}

bool MainWindowStartupVisibilityGate::eventFilter(QObject* watched, QEvent* event)
{
    // A top-level widget gets its show event before its window is mapped.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow())
            claim(widget);
    }
    return false;
}

} // namespace vesk
