#pragma once

// Input the window tests make as a user does, where QTest has no helper.

#include <QApplication>
#include <QSlider>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <chrono>
#include <QWheelEvent>
#include <QWidget>

namespace vesk::test {

// Turns the wheel `notches` notches over the middle of `widget` (positive:
// away from the user, which scrolls a page up), `after` the last turn: by
// default long enough after it to be a turn of its own. The event comes as
// from the window system, so Qt hands it to the widget and then on to its
// parents while nobody takes it. Returns whether anybody took it.
inline bool turnWheel(QWidget* widget, int notches, std::chrono::milliseconds after = std::chrono::seconds(10))
{
    static quint64 timestamp = 0;
    timestamp += quint64(after.count());
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    event.setTimestamp(timestamp);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(widget, &event);
    return event.isAccepted();
}

// Presses and lets go of the left button `fraction` along the slider's
// track, from its minimum end, as a user's click on the bar.
inline void clickSlider(QSlider* slider, double fraction)
{
    const bool horizontal = slider->orientation() == Qt::Horizontal;
    const QPoint at = horizontal ? QPoint(qRound(fraction * (slider->width() - 1)), slider->height() / 2)
                                 : QPoint(slider->width() / 2, qRound((1.0 - fraction) * (slider->height() - 1)));
    QTest::mouseClick(slider, Qt::LeftButton, {}, at);
}

} // namespace vesk::test
