#include "ui/UiTestSupport.h"

#include "ui/main/PlaybackControlsPanel.h"
#include "ui/main/VolumeControl.h"
#include "ui/common/WindowSafeSlider.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WindowHarness;

// A drag reports at most one value per 0.04 s, the release always lands,
// and the model never moves the knob under the user's pointer.
TEST(VolumeControl, DragIsThrottledReleaseLandsAndTheModelWaitsForTheRelease)
{
    WindowHarness h;
    AppState& state = h.appState();
    WindowSafeSlider* slider = h.window.controlsPanel()->volume()->slider();
    double now = 100.0;
    slider->setUptimeSource([&] { return now; });
    auto position = [](double value) { return int(value * WindowSafeSlider::kSteps); };

    slider->setSliderDown(true);
    slider->setSliderPosition(position(0.5));
    EXPECT_FLOAT_EQ(state.volume(), 0.5f);
    now += 0.01;
    slider->setSliderPosition(position(0.4));
    EXPECT_FLOAT_EQ(state.volume(), 0.5f);  // too soon
    now += 0.035;
    slider->setSliderPosition(position(0.3));
    EXPECT_FLOAT_EQ(state.volume(), 0.3f);

    state.setVolume(0.8f);  // a hot key while the knob is held
    EXPECT_NEAR(slider->currentValue(), 0.3, 1e-4);

    now += 0.001;
    slider->setSliderPosition(position(0.2));
    slider->setSliderDown(false);
    EXPECT_FLOAT_EQ(state.volume(), 0.2f);

    state.setVolume(0.65f);
    EXPECT_NEAR(slider->currentValue(), 0.65, 1e-4);
    // A value outside the range shows at the bound.
    state.setVolume(1.7f);
    EXPECT_NEAR(slider->currentValue(), 1.0, 1e-4);
}

// A position slider reports only when the knob is let go, clamped to its
// range, whatever the drag went through.
TEST(VolumeControl, ASliderThatIsNotContinuousReportsOnRelease)
{
    WindowSafeSlider slider;
    slider.setContinuous(false);
    slider.setValueRange(0.0, 200.0);
    QList<double> reported;
    QObject::connect(&slider, &WindowSafeSlider::valueEdited, [&](double value) { reported.append(value); });
    slider.setSliderDown(true);
    slider.setSliderPosition(WindowSafeSlider::kSteps / 4);
    slider.setSliderPosition(WindowSafeSlider::kSteps / 2);
    EXPECT_TRUE(reported.isEmpty());
    slider.setSliderDown(false);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_DOUBLE_EQ(reported.front(), 100.0);
}

} // namespace
} // namespace vesk
