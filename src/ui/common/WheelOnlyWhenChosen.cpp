#include "ui/common/WheelOnlyWhenChosen.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace vesk {

namespace {

constexpr char kGatedProperty[] = "vesk.wheelOnlyWhenChosen";
constexpr quint64 kWheelTurnGapMs = 1000;

constexpr char kWatcherName[] = "vesk.wheelTurnWatcher";

// The turn of the wheel under way: where its first notch went, and when
// its last one came.
struct WheelTurn {
    QPointer<QWidget> beganOver;
    quint64 lastNotchMs = 0;
};

// Follows every wheel notch the program's widgets receive: a notch long
// after the last one, or after a click, begins a new turn over the widget
// it first reaches (the one under the pointer). The program has one wheel,
// so the application holds one watcher, and with it one turn for every
// window.
class WheelTurnWatcher : public QObject {
public:
    using QObject::QObject;

    const WheelTurn& turn() const { return m_turn; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            m_turn.beganOver = nullptr;
        } else if (event->type() == QEvent::Wheel) {
            const quint64 at = static_cast<QWheelEvent*>(event)->timestamp();
            // Qt hands a notch nobody takes on to the parents, with the same time.
            const bool sameTurn =
                m_turn.beganOver && at >= m_turn.lastNotchMs && at - m_turn.lastNotchMs < kWheelTurnGapMs;
            if (!sameTurn)
                m_turn.beganOver = static_cast<QWidget*>(watched);
            m_turn.lastNotchMs = at;
        }
        return false;
    }

private:
    WheelTurn m_turn;
};

// The application's watcher, made and installed the first time a control
// asks; null without an application.
WheelTurnWatcher* wheelTurnWatcher()
{
    if (!qApp)
        return nullptr;
    if (QObject* found = qApp->findChild<QObject*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly))
        return static_cast<WheelTurnWatcher*>(found);
    auto* watcher = new WheelTurnWatcher(qApp);
    watcher->setObjectName(QLatin1String(kWatcherName));
    qApp->installEventFilter(watcher);
    return watcher;
}

// Watches the control's focus and clicks, and holds back its wheel events
// until the user has chosen it.
class WheelGate : public QObject {
public:
    explicit WheelGate(QWidget* control)
        : QObject(control)
        , m_control(control)
        , m_turns(wheelTurnWatcher())
    {
        control->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_control)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_chosen = event->type() == QEvent::FocusIn;
            break;
        }
        case QEvent::MouseButtonPress:
            // Also a click on a control its window focused as it came up.
            m_chosen = true;
            break;
        case QEvent::Wheel:
            if (!m_chosen || !m_control->hasFocus() || !turnBeganHere()) {
                // Not taken: Qt hands the event on to the control's parents.
                event->ignore();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool turnBeganHere() const
    {
        const QWidget* over = m_turns ? m_turns->turn().beganOver.data() : nullptr;
        return over && (over == m_control || m_control->isAncestorOf(over));
    }

    QWidget* m_control;
    QPointer<WheelTurnWatcher> m_turns;
    bool m_chosen = false;
};

} // namespace

void takeWheelOnlyWhenChosen(QWidget* control)
{
    if (control->property(kGatedProperty).toBool())
        return;
    control->setProperty(kGatedProperty, true);
    if (control->focusPolicy() == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
    new WheelGate(control);
}

} // namespace vesk
