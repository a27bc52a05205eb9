#include "ui/studio/StudioPluginWindow.h"
#include "ui/studio/StudioPluginWindows.h"

#include "studio/VeskStudioAudioEngine.h"
#include "support/PrivateXDisplay.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace vesk;
using namespace vesk::test;

namespace {

const QString kBalance = QStringLiteral("http://gareus.org/oss/lv2/balance"); // an X11 interface
const QString kOverdrive = QStringLiteral("http://drobilla.net/plugins/mda/Overdrive"); // none

// Whether the X11 window `child` is a child of `parent` on the display.
bool isChildWindow(Display* display, uintptr_t parent, uintptr_t child)
{
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, Window(parent), &root, &parentOfParent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count; ++i)
        found = found || children[i] == Window(child);
    if (children)
        XFree(children);
    return found;
}

bool select(VeskStudioAudioEngine& engine, int slot, const QString& uri)
{
    bool finished = false;
    auto connection = QObject::connect(&engine.effectSlots(), &VeskStudioEffectSlots::slotChangeFinished,
        [&](int changed) { finished = finished || changed == slot; });
    engine.selectEffect(slot, uri);
    const bool done = waitUntil([&] { return finished; }, std::chrono::seconds(30));
    QObject::disconnect(connection);
    return done;
}

} // namespace

// Runs in a child process on a private X display (the tests' own
// application runs offscreen, where widgets have no X11 windows).
TEST(StudioPluginWindowChild, EmbedsClosesOnceAndClosesBeforeItsSlotIsCleared)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "runs only as the child of AnEffectsOwnInterfaceEmbedsOnAnXDisplay";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    VeskStudioAudioEngine engine(QStringLiteral("null"), makeScratchFolder("slots") + "/StudioAudioUnits.json");
    ASSERT_TRUE(select(engine, 0, kBalance));
    ASSERT_TRUE(select(engine, 1, kOverdrive));
    StudioPluginWindows windows(engine.effectSlots());
    QList<int> closedSlots;
    QObject::connect(&windows, &StudioPluginWindows::windowClosed, [&](int slot) { closedSlots << slot; });
    int closedSignals = 0;
    const auto countCloses = [&](StudioPluginWindow* window) {
        QObject::connect(window, &StudioPluginWindow::closed, [&] { ++closedSignals; });
    };

    // A plug-in without an interface gets no window.
    windows.openAudioUnitUI(1);
    EXPECT_FALSE(windows.window(1));

    windows.openAudioUnitUI(0);
    StudioPluginWindow* first = windows.window(0);
    ASSERT_TRUE(first);
    countCloses(first);
    EXPECT_EQ(first->windowTitle(), engine.loadedEffectName(0));
    ASSERT_NE(first->pluginWindowId(), 0u);
    EXPECT_TRUE(waitUntil([&] {
        XSync(display, False);
        return isChildWindow(display, first->containerWindowId(), first->pluginWindowId());
    })) << "the plug-in's window is not inside ours";
    // The window takes the size the plug-in asked for.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(first->pluginWindowId()), &attributes));
    EXPECT_GT(attributes.width, 0);
    EXPECT_EQ(first->size(), QSize(attributes.width, attributes.height));
    // The plug-in draws into it: not one flat colour.
    EXPECT_TRUE(waitUntil([&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(first->winId()).toImage();
        for (int y = 0; y < shot.height(); y += 4) {
            for (int x = 0; x < shot.width(); x += 4) {
                if (shot.pixel(x, y) != shot.pixel(0, 0))
                    return true;
            }
        }
        return false;
    })) << "the plug-in's window stays blank";
    // For a person to look at: the screen with the window on it.
    if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty()) {
        waitUntil([] { return false; }, std::chrono::milliseconds(500));
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/plugin-window.png");
    }

    // Opening it again leaves one window: the first closed, once.
    windows.openAudioUnitUI(0);
    StudioPluginWindow* second = windows.window(0);
    ASSERT_TRUE(second && second != first);
    countCloses(second);
    EXPECT_EQ(closedSignals, 1);
    EXPECT_EQ(closedSlots, QList<int>{0});

    // Closed by the user: once, and the slot has no window any more.
    second->close();
    second->close();
    EXPECT_EQ(closedSignals, 2);
    EXPECT_FALSE(windows.window(0));

    // Clearing the slot with the window open closes it first.
    windows.openAudioUnitUI(0);
    StudioPluginWindow* third = windows.window(0);
    ASSERT_TRUE(third);
    countCloses(third);
    waitUntil([] { return false; }, std::chrono::milliseconds(200)); // a few idle rounds
    ASSERT_TRUE(select(engine, 0, QString()));
    EXPECT_EQ(closedSignals, 3);
    EXPECT_FALSE(windows.window(0));
    EXPECT_EQ(closedSlots, (QList<int>{0, 0, 0}));
    waitUntil([] { return false; }, std::chrono::milliseconds(200));

    // So does the shutdown.
    ASSERT_TRUE(select(engine, 2, kBalance));
    windows.openAudioUnitUI(2);
    ASSERT_TRUE(windows.window(2));
    countCloses(windows.window(2));
    engine.shutdown();
    EXPECT_EQ(closedSignals, 4);
    EXPECT_FALSE(windows.window(2));
    QCoreApplication::processEvents();
    XCloseDisplay(display);
}

TEST(StudioPluginWindow, AnEffectsOwnInterfaceEmbedsOnAnXDisplay)
{
    PrivateXDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "no Xvfb: " << display.errorText().toStdString();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display.name());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StudioPluginWindowChild.*"});
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
