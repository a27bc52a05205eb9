#include "ui/UiTestSupport.h"
#include "ui/UserInput.h"

#include "ui/main/PlaybackControlsPanel.h"
#include "ui/main/PlayerCard.h"
#include "ui/main/VolumeControl.h"
#include "ui/common/WindowSafeSlider.h"

#include "playback/AudioOutputDeviceSource.h"
#include "support/ToolProcess.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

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

// The wheel over a slider nobody has taken scrolls the page and leaves the
// setting; once the user clicks the slider, the wheel moves it instead.
TEST(WindowSafeSlider, WheelScrollsThePageUntilTheSliderIsTaken)
{
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        SCOPED_TRACE(orientation == Qt::Horizontal ? "horizontal" : "vertical");
        ScrolledSlider s(orientation);
        ASSERT_TRUE(s.show());
        QSignalSpy edits(s.slider, &WindowSafeSlider::valueEdited);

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
    }
}

} // namespace
} // namespace vesk
