/*
 * Checks how the main window gets its place, opacity and scale at startup. The keeper makes the
 * window transparent, verifies its frame while the event loop runs, then shows it with its former
 * opacity. Later moves are saved to the preferences after a delay, or at once on closing. The gate
 * holds back Vesk windows until the first reveal. Gate, preferences and window are built before
 * the keeper that refers to them, so the keeper is destroyed first.
 */
#include "app/MainWindowFrameKeeper.h"
#include "app/MainWindowFrameStore.h"
#include "app/MainWindowScale.h"
#include "app/MainWindowStartupVisibilityGate.h"

#include "platform/VeskPreferences.h"
#include "playback/AdvancedAudioSettingsStore.h"

#include "ShellTestPrinters.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace vesk {
namespace {

using test::waitUntil;

const QString& frameKey()
{
    return MainWindowFrameStore::kFrameKey;
}

// Leaves out space reserved by panels or docks, so expected frames are taken relative to it and
// not to 0,0.
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Presents the window through the keeper and waits for the reveal; the
// window must be transparent and not shown before its frame is verified.
void presentAndWait(QMainWindow& window, MainWindowFrameKeeper& keeper)
{
    // The next two checks run before the wait lets events through, so they see the window still
    // unplaced. A failed ASSERT leaves just this helper; the calling test goes on.
    keeper.present();
    EXPECT_EQ(window.windowOpacity(), 0.0);
    EXPECT_FALSE(window.isVisible()) << "shown before its frame was verified";
    ASSERT_TRUE(waitUntil([&] { return keeper.isPlacementFinalized(); }));
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindowFrameKeeper, RestoresTheFrameAfterARestart)
{
    MainWindowStartupVisibilityGate gate;
    const QString path = test::makeScratchFolder(QStringLiteral("frame")) + QStringLiteral("/preferences.json");
    const QRect moved(screenArea().x() + 40, screenArea().y() + 30, 620, 500);
    {
        // The inner block is the first run: its window, keeper and preferences are gone before the
        // second run reads the file.
        VeskPreferences preferences(path);
        QMainWindow window;
        // Differs from the default 1.0, so a lost original opacity would show. Qt stores opacity
        // in steps of 1/255, hence the tolerance below, while 0 and 1 compare exactly.
        window.setWindowOpacity(0.9);
        window.resize(600, 480);
        MainWindowFrameKeeper keeper(window, preferences, gate);
        presentAndWait(window, keeper);
        // First run: the size it was made with, centred, its own opacity back.
        EXPECT_EQ(window.size(), QSize(600, 480));
        EXPECT_LE((window.geometry().center() - screenArea().center()).manhattanLength(), 2);
        EXPECT_NEAR(window.windowOpacity(), 0.9, 0.01);
        EXPECT_FALSE(preferences.contains(frameKey())) << "nothing is saved by the placement itself";

        window.setGeometry(moved);
        window.close();
        EXPECT_EQ(preferences.stringValue(frameKey()), MainWindowFrameStore::rectString(moved));
        // The second run knows the frame just from the file, so it has to be on disk before this
        // block ends.
        ASSERT_TRUE(preferences.flush().ok());
    }
    VeskPreferences preferences(path);
    QMainWindow window;
    MainWindowFrameKeeper keeper(window, preferences, gate);
    presentAndWait(window, keeper);
    EXPECT_EQ(window.geometry(), moved);
}

TEST(MainWindowFrameKeeper, FitsAFrameSavedOnABiggerScreen)
{
    MainWindowStartupVisibilityGate gate;
    VeskPreferences preferences(test::makeScratchFolder(QStringLiteral("frame")) + QStringLiteral("/p.json"));
    // Written as {{x, y}, {width, height}}. On a screen smaller than 4000 by 3000 the size is cut
    // to the available area, which leaves that area's origin as the one position that fits.
    preferences.setString(frameKey(), QStringLiteral("{{-2000, 3000}, {4000, 3000}}"));
    QMainWindow window;
    MainWindowFrameKeeper keeper(window, preferences, gate);
    presentAndWait(window, keeper);
    EXPECT_EQ(window.geometry(), screenArea());
}

TEST(MainWindowFrameKeeper, ADebouncedSaveWritesOnlyTheLastFrame)
{
    MainWindowStartupVisibilityGate gate;
    VeskPreferences preferences(test::makeScratchFolder(QStringLiteral("frame")) + QStringLiteral("/p.json"));
    QMainWindow window;
    window.resize(600, 480);
    MainWindowFrameKeeper keeper(window, preferences, gate);
    presentAndWait(window, keeper);
    // The condition can't come true, so this just runs events for half a second.
    waitUntil([] { return false; }, std::chrono::milliseconds(500)); // whatever the showing scheduled
    // Done before the recorder is connected, so `writes` holds nothing but saves made from here
    // on.
    preferences.remove(frameKey());

    QStringList writes;
    QObject::connect(&preferences, &VeskPreferences::valueChanged, [&](const QString& key) {
        if (key == frameKey())
            writes.append(preferences.stringValue(key).value_or(QString()));
    });
    const QPoint origin = screenArea().topLeft();
    for (int step = 1; step <= 3; ++step)
        window.move(origin + QPoint(10 * step, 5 * step));
    const QString last = MainWindowFrameStore::rectString(window.geometry());
    EXPECT_TRUE(keeper.hasPendingFrameSave());
    EXPECT_TRUE(writes.isEmpty()) << "saved before the moves settled";
    ASSERT_TRUE(waitUntil([&] { return !keeper.hasPendingFrameSave(); }, std::chrono::seconds(3)));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(writes, QStringList{last});

    // Closing while a save is pending writes at once.
    window.move(origin + QPoint(70, 60));
    ASSERT_TRUE(keeper.hasPendingFrameSave());
    window.close();
    EXPECT_FALSE(keeper.hasPendingFrameSave());
    // value(1) yields an empty string when there was no second write, so the test fails here and
    // doesn't crash.
    EXPECT_EQ(writes.value(1), MainWindowFrameStore::rectString(window.geometry()));
}

TEST(MainWindowFrameKeeper, ShowsAWindowWhoseFrameNeverSettles)
{
    MainWindowStartupVisibilityGate gate;
    VeskPreferences preferences(test::makeScratchFolder(QStringLiteral("frame")) + QStringLiteral("/p.json"));
    QMainWindow window;
    window.resize(600, 480);
    MainWindowFrameKeeper keeper(window, preferences, gate);
    // Something else moves the window between every two passes.
    QTimer restless;
    // A zero timer fires on each pass of the event loop, so the frame keeps changing under the
    // keeper, which must stop waiting and show the window anyway.
    QObject::connect(&restless, &QTimer::timeout, [&] { window.move(window.pos() + QPoint(1, 1)); });
    QObject::connect(&keeper, &MainWindowFrameKeeper::revealed, &restless, &QTimer::stop);
    restless.start(0);
    keeper.present();
    ASSERT_TRUE(waitUntil([&] { return keeper.isPlacementFinalized(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowOpacity(), 1.0);
}

TEST(MainWindowFrameKeeper, AWindowTornDownBeforeItsRevealIsNeverLeftTransparent)
{
    MainWindowStartupVisibilityGate gate;
    VeskPreferences preferences(test::makeScratchFolder(QStringLiteral("frame")) + QStringLiteral("/p.json"));
    QMainWindow window;
    window.setWindowOpacity(0.8);
    auto keeper = std::make_unique<MainWindowFrameKeeper>(window, preferences, gate);
    keeper->present();
    EXPECT_EQ(window.windowOpacity(), 0.0);
    keeper.reset();
    EXPECT_NEAR(window.windowOpacity(), 0.8, 0.01);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(gate.isGuarded(&window));
}

TEST(MainWindowStartupVisibilityGate, GuardsOnlyVeskWindowsAndReleasesTheOthersAtTheReveal)
{
    MainWindowStartupVisibilityGate gate;
    QMainWindow other;
    other.setWindowTitle(QStringLiteral("Vesk Library"));
    other.setWindowOpacity(0.7);
    // The title decides here: "Vesk Library" is refused and the window keeps its opacity.
    EXPECT_FALSE(gate.claim(&other));
    EXPECT_NEAR(other.windowOpacity(), 0.7, 0.01);

    QMainWindow first;
    QMainWindow second;
    second.setWindowOpacity(0.6);
    for (QMainWindow* window : {&first, &second}) {
        window->setWindowTitle(QStringLiteral("Vesk"));
        EXPECT_TRUE(gate.claim(window));
        EXPECT_EQ(window->windowOpacity(), 0.0);
    }
    // Shown but transparent; the reveal of the first window must hide it again and give back its
    // 0.6.
    second.show();
    QWidget* completed = nullptr;
    const auto connection = QObject::connect(&gate,
        &MainWindowStartupVisibilityGate::startupVisibilityCompleted, [&](QWidget* w) { completed = w; });
    // adopt() hands back the opacity from before the claim, here the default 1.0, and not the 0
    // now set.
    EXPECT_EQ(gate.adopt(&first), 1.0);
    gate.reveal(&first);
    QObject::disconnect(connection);
    EXPECT_EQ(completed, &first);
    EXPECT_FALSE(second.isVisible());
    EXPECT_NEAR(second.windowOpacity(), 0.6, 0.01);
    EXPECT_FALSE(gate.isGuarded(&second));
}

TEST(MainWindowStartupVisibilityGate, WatchesWindowsAboutToAppearUntilTheFirstReveal)
{
    MainWindowStartupVisibilityGate gate;
    gate.watchWindowsAboutToAppear();
    QMainWindow early;
    early.setWindowTitle(QStringLiteral("Vesk"));
    early.show();
    // No claim() was made: the watch itself caught the window on its way to the screen.
    EXPECT_EQ(early.windowOpacity(), 0.0) << "seen before its frame was placed";

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Vesk"));
    gate.adopt(&main);
    gate.reveal(&main);
    EXPECT_FALSE(early.isVisible());
    EXPECT_EQ(early.windowOpacity(), 1.0);

    // The first reveal ends the watch, so a window with the same title now appears untouched.
    QMainWindow later;
    later.setWindowTitle(QStringLiteral("Vesk"));
    later.show();
    EXPECT_EQ(later.windowOpacity(), 1.0) << "watched after the reveal";
}

TEST(MainWindowScale, ClampsTheScaleAndSizesTheContent)
{
    struct Case {
        double stored;
        double expected;
    };
    const Case cases[] = {
        {1.25, 1.25},
        {3.0, 2.0},
        {0.5, 0.75},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
        {-std::numeric_limits<double>::infinity(), 1.0},
    };
    // Finite values are held between 0.75 and 2; the others become 1, so minus infinity gives 1
    // and not 0.75.
    for (const Case& c : cases)
        EXPECT_EQ(clampedInterfaceScale(c.stored), c.expected) << c.stored;
    // The base is 560 by 460: times 1.5 gives 840 by 690, and 9 is first clamped to 2, giving 1120
    // by 920.
    EXPECT_EQ(mainWindowMinimumContentSize(1.5), QSize(840, 690));
    EXPECT_EQ(mainWindowMinimumContentSize(9), QSize(1120, 920));
}

TEST(MainWindowScale, AppliesTheStoredScaleAndFollowsItsChanges)
{
    MainWindowStartupVisibilityGate gate;
    VeskPreferences preferences(test::makeScratchFolder(QStringLiteral("scale")) + QStringLiteral("/p.json"));
    AdvancedAudioSettingsStore settings(preferences);
    settings.setInterfaceScale(1.5);
    QMainWindow window;
    QFont base = window.font();
    base.setPointSizeF(10);
    window.setFont(base);
    MainWindowFrameKeeper keeper(window, preferences, gate);
    MainWindowContentScale scale(window, settings, &keeper);
    EXPECT_EQ(keeper.interfaceScale(), 1.5);
    EXPECT_EQ(window.minimumSize(), QSize(840, 690));
    EXPECT_DOUBLE_EQ(window.font().pointSizeF(), 15.0);

    settings.setInterfaceScale(0.75);
    EXPECT_EQ(window.minimumSize(), QSize(420, 345));
    // Scaled from the base of 10 points, not from the 15 in force, which would give 11.25.
    EXPECT_DOUBLE_EQ(window.font().pointSizeF(), 7.5);

    // A change within the tolerance leaves the window alone.
    window.setMinimumSize(1, 1);
    // The difference is 0.00005. Applying it would bring back a minimum near 420 by 345, so the 1
    // by 1 set above shows that nothing was done.
    settings.setInterfaceScale(0.75005);
    EXPECT_EQ(window.minimumSize(), QSize(1, 1));
}

} // namespace
} // namespace vesk
