// Not a test: renders the main window in the states worth looking at and
// writes PNGs into $VESK_SCREENSHOT_DIR, for a person to inspect.

#include "ui/main/MainWindow.h"
#include "ui/main/StereoLevelMeterView.h"

#include "state/AppStateTestSupport.h"
#include "support/RenderChecks.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Writes two pictures of the meter alone, then 2 palettes x 2 queue lengths x 3 sizes = 12 of the
// whole window. The folder has to exist, as saving a pixmap does not create it.
TEST(MainWindowShotsChild, Write)
{
    const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP();
    for (const QSize size : {QSize(138, 60), QSize(84, 42)}) {
        StereoLevelMeterView meter(nullptr);
        meter.resize(size);
        meter.setReading({0.62f, 0.8f, 0.75f, 0.93f, -12.3f, -6.1f, false, true});
        // Five times the pixels with a device pixel ratio of 5 leaves the logical size equal to
        // the meter's, so 138x60 is drawn in full detail on 690x300 pixels instead of being scaled
        // up afterwards.
        QPixmap zoomed(size * 5);
        zoomed.setDevicePixelRatio(5);
        zoomed.fill(Qt::white);
        meter.render(&zoomed);
        zoomed.save(QStringLiteral("%1/meter-%2.png").arg(folder).arg(size.width()));
    }
    const QPalette light = QApplication::style()->standardPalette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? test::darkPalette() : light);
        for (const int rows : {0, 3}) {
            for (const QSize size : {QSize(960, 640), QSize(560, 460), QSize(700, 600)}) {
                // A new harness for each picture keeps the queue and position of one from showing
                // in the next.
                test::StateHarness h;
                if (rows > 0) {
                    QList<Track> queue = h.makeQueue(QStringLiteral("first second third"));
                    // The long title goes to the track at index 1, which is made current below, so
                    // the picture shows how a text too long for its place is fitted.
                    queue[1].title = QStringLiteral(
                        "Symphony No. 9 in D minor, Op. 125 \u2013 IV. Presto \u2013 Allegro assai (Ode to Joy), "
                        "live at the hall");
                    queue[1].subtitle = QStringLiteral("Berlin Philharmonic Orchestra and Chorus, conducted");
                    h.state->replaceQueue(queue, 1);
                    h.state->trackEnd().handlePlayerProgress(65, 245);
                }
                // Declared after the harness and so destroyed before it, while the state, player
                // and library it was given still exist.
                MainWindow window(*h.state, h.player(), h.library());
                window.resize(size);
                window.show();
                // The condition never holds, so this is a plain wait of 150 ms that lets the
                // window settle before it is grabbed.
                test::waitUntil([&] { return false; }, std::chrono::milliseconds(150));
                // Gives names such as window-dark-3rows-560x460.png, different for each
                // combination.
                const QString name = QStringLiteral("%1/window-%2-%3rows-%4x%5.png")
                                         .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(rows)
                                         .arg(size.width())
                                         .arg(size.height());
                window.grab().save(name);
            }
        }
    }
}

} // namespace
} // namespace vesk
