/*
 * Builds the main window with its menu bar and content scaling at three interface scales, shrinks
 * it to its minimum size, and checks that no visible control reaches outside it. Each round has
 * its own state and window, so nothing carries over from one scale to the next. The scale is set
 * before the window is built, and the geometry is read only after the resize has taken effect.
 */
#include "app/MainWindowScale.h"
#include "app/VeskAppCommands.h"
#include "app/VeskCommandState.h"

#include "playback/AdvancedAudioSettingsStore.h"
#include "AppWindowsSupport.h"
#include "state/AppStateTestSupport.h"
#include "support/TestSupport.h"
#include "ui/main/AudioOutputMenu.h"
#include "ui/main/MainWindow.h"
#include "ui/main/PlaybackControlsPanel.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The window as the program puts it together, at the smallest size it
// allows: with its menu bar above the content, every control of the content
// shows whole, and the output menu's title keeps its start.
TEST(MainWindowMinimumSize, EveryControlIsWholeInTheSmallestWindow)
{
    for (const double scale : {1.0, 0.75, 1.5}) {
        SCOPED_TRACE(scale);
        test::StateHarness h;
        h.advancedAudio().setInterfaceScale(scale);
        VeskCommandState commandState(*h.state);
        MainWindow window(*h.state, h.player(), h.library());
        test::AppWindows windows(h);
        VeskAppCommands commands(windows.context, commandState, &window);
        commands.install(window);
        MainWindowContentScale contentScale(window, h.advancedAudio(), nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.resize(window.minimumSize());
        QWidget* content = window.centralWidget();
        ASSERT_TRUE(test::waitUntil([&] { return window.size() == window.minimumSize(); }));
        // The size has already changed here, but layout work may still be queued; two passes also
        // deliver what the first one posts.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        EXPECT_GE(content->height(), content->minimumSize().height());
        for (const QWidget* child : content->findChildren<QWidget*>()) {
            // Popups that are windows of their own do not lie inside the content, and controls
            // hidden on purpose need no room.
            if (child->isWindow() || !child->isVisibleTo(content))
                continue;
            // Child positions are relative to their parents, so they are mapped to the window
            // before comparing.
            const QRect shown(child->mapTo(&window, QPoint(0, 0)), child->size());
            EXPECT_TRUE(window.rect().contains(shown))
                << child->metaObject()->className() << " " << child->accessibleName().toStdString() << " at "
                << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " in "
                << window.width() << "x" << window.height();
        }

        const AudioOutputMenu* output = window.controlsPanel()->outputMenu();
        const QString full = QStringLiteral("Output: System Default");
        const QString shown = output->shownTitle();
        // U+2026 is the ellipsis. A shortened title such as "Output: Sys…" passes because "Output:
        // Sys", left after dropping the last character, begins the full title.
        EXPECT_TRUE(shown == full || (shown.endsWith(QChar(0x2026)) && full.startsWith(shown.chopped(1))))
            << shown.toStdString();
    }
}

} // namespace
} // namespace vesk
