#include "ui/UiTestSupport.h"

#include "ui/main/MainWindowVisibilityTracker.h"
#include "ui/main/PlayerCard.h"
#include "ui/main/StereoLevelMeterView.h"
#include "playback/PlayerEngine.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WindowHarness;
using test::waitUntil;

// The engine hears the main window: each change of what can be seen
// (minimized, shown again, hidden) makes it decide again whether to poll
// its meters, and a meter that stops publishes its reset. The polling
// itself, while the window can be seen and a track plays, is the engine's
// own and tested with it.
TEST(MeterVisibility, EngineFollowsTheWindowsVisibility)
{
    WindowHarness h;
    int publications = 0;
    QObject::connect(&h.state.player(), &PlayerEngine::meterReadingChanged, h.window.playerCard()->meterView(),
        [&] { ++publications; });
    ASSERT_TRUE(h.show());

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"minimize", [&] { h.window.showMinimized(); }},
        {"show again", [&] { h.window.showNormal(); }},
        {"hide", [&] { h.window.hide(); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        publications = 0;
        step();
        EXPECT_TRUE(waitUntil([&] { return publications > 0; }));
        EXPECT_EQ(h.window.playerCard()->meterView()->reading(), StereoMeterReading{});
    }
}

TEST(MeterVisibility, TrackerReportsTheWindowState)
{
    QWidget window;
    MainWindowVisibilityTracker tracker(&window);
    QList<MainWindowVisibility::Event> events;
    QObject::connect(&tracker, &MainWindowVisibility::mainWindowEvent,
        [&](MainWindowVisibility::Event event) { events.append(event); });
    EXPECT_FALSE(tracker.mainWindowState()->visible);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(tracker.mainWindowState()->visible);
    EXPECT_TRUE(tracker.mainWindowState()->occlusionVisible);
    EXPECT_TRUE(events.contains(MainWindowVisibility::Event::OcclusionChanged));

    window.showMinimized();
    EXPECT_TRUE(tracker.mainWindowState()->miniaturized);
    EXPECT_TRUE(events.contains(MainWindowVisibility::Event::Miniaturized));
    window.showNormal();
    EXPECT_FALSE(tracker.mainWindowState()->miniaturized);
    EXPECT_TRUE(events.contains(MainWindowVisibility::Event::Deminiaturized));
}

} // namespace
} // namespace vesk
