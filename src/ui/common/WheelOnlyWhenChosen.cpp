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

// The turn of the wheel under way. The program has one wheel, so one turn
// is followed for every window: where its first notch went, and when its
// last one came.
struct WheelTurn {
    QPointer<QWidget> beganOver;
    quint64 lastNotchMs = 0;
};

WheelTurn& wheelTurn()
{
    static WheelTurn turn;
    return turn;
}

// Follows every wheel notch the program's widgets receive: a notch long
// after the last one, or after a click, begins a new turn over the widget
// it first reaches (the one under the pointer).
class WheelTurnWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        WheelTurn& turn = wheelTurn();
        if (event->type() == QEvent::MouseButtonPress) {
            turn.beganOver = nullptr;
        } else if (event->type() == QEvent::Wheel) {
            const quint64 at = static_cast<QWheelEvent*>(event)->timestamp();
            // Qt hands a notch nobody takes on to the parents, with the same time.
            const bool sameTurn = turn.beganOver && at >= turn.lastNotchMs && at - turn.lastNotchMs < kWheelTurnGapMs;
            if (!sameTurn)
                turn.beganOver = static_cast<QWidget*>(watched);
            turn.lastNotchMs = at;
        }
        return false;
    }
};

void watchWheelTurns()
{
    static bool watching = false;
    if (watching || !qApp)
        return;
    watching = true;
    qApp->installEventFilter(new WheelTurnWatcher(qApp));
}

// Watches the control's focus and clicks, and holds back its wheel events
// until the user has chosen it.
class WheelGate : public QObject {
public:
    explicit WheelGate(QWidget* control)
        : QObject(control)
        , m_control(control)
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
        const QWidget* over = wheelTurn().beganOver;
        return over && (over == m_control || m_control->isAncestorOf(over));
    }

    QWidget* m_control;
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
    watchWheelTurns();
    new WheelGate(control);
}

} // namespace vesk
