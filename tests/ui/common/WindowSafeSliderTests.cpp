#include "ui/UiTestSupport.h"
#include "ui/UserInput.h"

#include "ui/main/PlaybackControlsPanel.h"
#include "ui/main/PlayerCard.h"
#include "ui/main/VolumeControl.h"
#include "ui/common/WindowSafeSlider.h"

#include "playback/AudioOutputDeviceSource.h"
#include "support/ToolProcess.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WindowHarness;

// `seconds` of silence as FLAC; long, so that the file output, which takes
// frames as fast as they come, cannot play it out during the test.
QString makeSilence(const QString& folder, int seconds)
{
    const QString path = folder + QStringLiteral("/silence.flac");
    const int code = test::runTool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("anullsrc=r=44100:cl=stereo"),
            QStringLiteral("-t"), QString::number(seconds), path});
    return code == 0 ? path : QString();
}

// Where the pointer is at `fraction` of the bar's width.
QPoint at(const QWidget* slider, double fraction)
{
    return QPoint(int(fraction * (slider->width() - 1)), slider->height() / 2);
}

// Mouse gestures on a bar, as the user makes them: a press and release at
// one point, or a press, a few moves and a release at the last.
void click(QWidget* slider, double fraction)
{
    QTest::mousePress(slider, Qt::LeftButton, {}, at(slider, fraction));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(slider, fraction));
}

void drag(QWidget* slider, const QList<double>& fractions)
{
    QTest::mousePress(slider, Qt::LeftButton, {}, at(slider, fractions.front()));
    for (qsizetype i = 1; i < fractions.size(); ++i)
        QTest::mouseMove(slider, at(slider, fractions[i]));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(slider, fractions.back()));
}

// The position bar seeks to where it is clicked, and a drag seeks once, to
// where the knob is let go; the knob then stays there.
TEST(WindowSafeSlider, PositionBarSeeksWhereClickedAndWhereADragEnds)
{
    WindowHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
    AppState& state = h.appState();
    const QString path = makeSilence(h.state.folder, 600);
    ASSERT_FALSE(path.isEmpty());
    state.replaceQueue({Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true)}, std::nullopt);
    ASSERT_TRUE(h.show());
    // Played for a moment, so that the length is known, then paused.
    state.playTrack(0);
    ASSERT_TRUE(test::waitUntil([&] { return state.duration() > 590.0; }));
    state.togglePlayPause();
    ASSERT_TRUE(test::waitUntil([&] { return !state.isPlaying(); }));
    WindowSafeSlider* bar = h.window.playerCard()->positionSlider();
    ASSERT_TRUE(bar->isEnabled());
    QSignalSpy seeks(bar, &WindowSafeSlider::valueEdited);
    const double tolerance = 0.04 * state.duration();

    struct Case {
        const char* gesture;
        QList<double> points;
        double expected;  // of the track's length
    };
    const Case cases[] = {
        {"a click three quarters along", {0.75}, 0.75},
        {"a click near the start", {0.1}, 0.1},
        {"a drag of the knob back and forth", {0.1, 0.3, 0.6, 0.9, 0.5}, 0.5},
        {"a press on the bar, then a drag", {0.2, 0.8, 0.7}, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        seeks.clear();
        if (c.points.size() == 1)
            click(bar, c.points.front());
        else
            drag(bar, c.points);
        EXPECT_EQ(seeks.size(), 1);
        EXPECT_NEAR(state.progress(), c.expected * state.duration(), tolerance);
        EXPECT_NEAR(bar->currentValue(), state.progress(), tolerance);
    }
}

// The volume bar goes to where it is clicked and ends a drag where it is let
// go, reporting along the way.
TEST(WindowSafeSlider, VolumeBarGoesWhereClickedAndWhereADragEnds)
{
    WindowHarness h;
    AppState& state = h.appState();
    state.setVolume(0.0f);
    ASSERT_TRUE(h.show());
    WindowSafeSlider* bar = h.window.controlsPanel()->volume()->slider();

    click(bar, 0.3);
    EXPECT_NEAR(state.volume(), 0.3, 0.04);
    drag(bar, {0.3, 0.5, 0.9, 0.8});
    EXPECT_NEAR(state.volume(), 0.8, 0.04);
    EXPECT_NEAR(bar->currentValue(), state.volume(), 1e-3);
}

// A slider at a quarter of its range on a page that scrolls, as the
// settings of a window lie.
struct ScrolledSlider {
    explicit ScrolledSlider(Qt::Orientation orientation)
    {
        auto* page = new QWidget;
        page->setFixedSize(300, 1500);
        slider = new WindowSafeSlider(orientation, page);
        slider->setGeometry(orientation == Qt::Horizontal ? QRect(20, 100, 200, 24) : QRect(20, 60, 24, 200));
        slider->setValueRange(0.0, 1.0);
        slider->setModelValue(0.25);
        // The model follows what the slider reports.
        QObject::connect(slider, &WindowSafeSlider::valueEdited, slider, &WindowSafeSlider::setModelValue);
        area.setWidget(page);
        area.resize(340, 400);
    }

    bool show()
    {
        area.show();
        area.activateWindow();
        QApplication::setActiveWindow(&area);
        return QTest::qWaitForWindowExposed(&area)
            && test::waitUntil([&] { return QApplication::activeWindow() == &area; });
    }

    int scrolled() const { return area.verticalScrollBar()->value(); }

    QScrollArea area;
    WindowSafeSlider* slider = nullptr;
};

// The wheel over a slider nobody has taken (though its window focused it
// as it came up) scrolls the page and leaves the setting; once the user
// clicks the slider, the wheel moves it instead.
TEST(WindowSafeSlider, WheelScrollsThePageUntilTheSliderIsTaken)
{
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        SCOPED_TRACE(orientation == Qt::Horizontal ? "horizontal" : "vertical");
        ScrolledSlider s(orientation);
        ASSERT_TRUE(s.show());
        QSignalSpy edits(s.slider, &WindowSafeSlider::valueEdited);
        ASSERT_TRUE(s.slider->hasFocus());

        test::turnWheel(s.slider, -1);
        EXPECT_GT(s.scrolled(), 0);
        EXPECT_DOUBLE_EQ(s.slider->currentValue(), 0.25);
        EXPECT_TRUE(edits.isEmpty());

        test::clickSlider(s.slider, 0.5);
        EXPECT_TRUE(s.slider->hasFocus());
        edits.clear();
        const int page = s.scrolled();
        EXPECT_TRUE(test::turnWheel(s.slider, 1));
        EXPECT_GT(s.slider->currentValue(), 0.5);
        EXPECT_EQ(edits.size(), 1);
        EXPECT_EQ(s.scrolled(), page);

        // A turn that began over the page goes on scrolling it when the
        // slider comes under the pointer; a turn of its own moves it.
        const double value = s.slider->currentValue();
        edits.clear();
        test::turnWheel(s.area.viewport(), -1);
        const int scrolled = s.scrolled();
        test::turnWheel(s.slider, -1, std::chrono::milliseconds(100));
        EXPECT_GT(s.scrolled(), scrolled);
        EXPECT_EQ(s.slider->currentValue(), value);
        EXPECT_TRUE(edits.isEmpty());
        test::turnWheel(s.slider, -1);
        EXPECT_LT(s.slider->currentValue(), value);
    }
}

// A field and then a slider over 0 to 1, as a window's settings follow each
// other; the slider reads the time from a clock the test turns.
struct TabbedSlider {
    explicit TabbedSlider(bool continuous)
    {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        layout->addWidget(field);
        slider = new WindowSafeSlider(&window);
        slider->setValueRange(0.0, 1.0);
        slider->setContinuous(continuous);
        slider->setModelValue(0.5);
        slider->setUptimeSource([this] { return now; });
        layout->addWidget(slider);
        // The model follows what the slider reports.
        QObject::connect(slider, &WindowSafeSlider::valueEdited, slider, &WindowSafeSlider::setModelValue);
    }

    bool show()
    {
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowExposed(&window)
            && test::waitUntil([&] { return QApplication::activeWindow() == &window; });
    }

    void send(QEvent::Type type, Qt::Key key, bool autoRepeat)
    {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(slider, &event);
    }

    QWidget window;
    QLineEdit* field = nullptr;
    WindowSafeSlider* slider = nullptr;
    double now = 100.0;
};

// Tab moves from the field to the slider, and each key moves it as in any
// Qt slider, reporting the new value once per press.
TEST(WindowSafeSlider, TabReachesItAndEachKeyPressMovesItAndReportsOnce)
{
    TabbedSlider t(false);
    ASSERT_TRUE(t.show());
    t.field->setFocus();
    QTest::keyClick(t.field, Qt::Key_Tab);
    ASSERT_TRUE(t.slider->hasFocus());
    QSignalSpy edits(t.slider, &WindowSafeSlider::valueEdited);

    struct Case {
        Qt::Key key;
        double value;
    };
    const Case cases[] = {
        {Qt::Key_Right, 0.51},
        {Qt::Key_Up, 0.52},
        {Qt::Key_Left, 0.51},
        {Qt::Key_Down, 0.50},
        {Qt::Key_PageUp, 0.60},
        {Qt::Key_PageDown, 0.50},
        {Qt::Key_End, 1.0},
        {Qt::Key_Home, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        edits.clear();
        QTest::keyClick(t.slider, c.key);
        ASSERT_EQ(edits.size(), 1);
        EXPECT_NEAR(edits.front().front().toDouble(), c.value, 1e-9);
        EXPECT_NEAR(t.slider->currentValue(), c.value, 1e-9);
    }
    // At its end a key moves nothing and reports nothing.
    edits.clear();
    QTest::keyClick(t.slider, Qt::Key_Down);
    EXPECT_TRUE(edits.isEmpty());
    // Reached by Tab, it takes the wheel.
    EXPECT_TRUE(test::turnWheel(t.slider, 1));
    EXPECT_NEAR(t.slider->currentValue(), 0.03, 1e-9);
    EXPECT_EQ(edits.size(), 1);
}

// A key held down drags the knob: a continuous slider reports along the
// way a few times a second, not at every repeat, one that is not reports
// only where it ends; both report the final value when the key is let go,
// or when the slider loses focus before that.
TEST(WindowSafeSlider, AKeyHeldDownDragsTheKnobAndReportsWhereItEnds)
{
    constexpr int kRepeats = 30;
    constexpr double kRepeatSeconds = 0.03;
    const double end = 0.5 + (kRepeats + 1) * 0.01;
    for (const bool continuous : {true, false}) {
        for (const bool letGo : {true, false}) {
            SCOPED_TRACE(std::string(continuous ? "continuous" : "not continuous")
                + (letGo ? ", key let go" : ", focus lost"));
            TabbedSlider t(continuous);
            ASSERT_TRUE(t.show());
            t.slider->setFocus();
            QSignalSpy edits(t.slider, &WindowSafeSlider::valueEdited);

            t.send(QEvent::KeyPress, Qt::Key_Right, false);
            for (int i = 0; i < kRepeats; ++i) {
                t.now += kRepeatSeconds;
                t.send(QEvent::KeyRelease, Qt::Key_Right, true);
                t.send(QEvent::KeyPress, Qt::Key_Right, true);
            }
            EXPECT_NEAR(t.slider->currentValue(), end, 1e-9);
            if (letGo)
                t.send(QEvent::KeyRelease, Qt::Key_Right, false);
            else
                t.field->setFocus();

            ASSERT_FALSE(edits.isEmpty());
            EXPECT_NEAR(edits.back().front().toDouble(), end, 1e-9);
            EXPECT_NEAR(t.slider->currentValue(), end, 1e-9);
            EXPECT_FALSE(t.slider->isSliderDown());
            if (continuous)
                EXPECT_LE(edits.size(), 2 + int(kRepeats * kRepeatSeconds / WindowSafeSlider::kKeyHoldThrottleSeconds) + 1);
            else
                EXPECT_EQ(edits.size(), 2); // the first press, then where the hold ended
        }
    }
}

} // namespace
} // namespace vesk
