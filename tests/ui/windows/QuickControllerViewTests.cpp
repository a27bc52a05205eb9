#include "ui/common/ElidedLabel.h"
#include "ui/common/RoundedArtwork.h"
#include "ui/common/WindowSafeSlider.h"
#include "ui/windows/QuickControllerRules.h"
#include "ui/windows/QuickControllerView.h"

#include "playback/OutputTestDoubles.h"
#include "state/AppStateTestSupport.h"
#include "suite/SuiteSettingsStore.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace vesk {
namespace {

using test::StateHarness;

TEST(QuickControllerRules, TextsAndPositionRange)
{
    Track track;
    track.title = QStringLiteral("Song");
    track.subtitle = QStringLiteral("Artist \u2014 Album");
    EXPECT_EQ(QuickControllerRules::titleText(std::nullopt), QStringLiteral("Vesk"));
    EXPECT_EQ(QuickControllerRules::subtitleText(std::nullopt), QStringLiteral("No track selected"));
    EXPECT_EQ(QuickControllerRules::titleText(track), QStringLiteral("Song"));
    EXPECT_EQ(QuickControllerRules::subtitleText(track), QStringLiteral("Artist \u2014 Album"));

    // Each pair is a duration and the slider maximum expected for it. Zero, fractions of a second,
    // NaN and negative values all give 1.0, so the range never collapses or turns negative; from
    // one second up the duration passes through unchanged, as 245.5 does.
    const std::pair<double, double> ranges[] = {
        {0.0, 1.0}, {0.4, 1.0}, {std::nan(""), 1.0}, {-3.0, 1.0}, {1.0, 1.0}, {245.5, 245.5}};
    for (const auto& [duration, maximum] : ranges)
        EXPECT_EQ(QuickControllerRules::positionMaximum(duration), maximum) << duration;
}

// A window whose two hints live in memory and count their writes.
struct CountingPinTarget {
    bool above = false;
    bool allDesktops = false;
    int aboveWrites = 0;
    int desktopWrites = 0;

    // The callbacks capture this object by pointer, so it must stay at the same address for as
    // long as the view may call them. They ignore the window id, so one instance can stand for one
    // window only.
    WindowPinTarget target()
    {
        return {
            [this](WId) { return above; },
            [this](WId, bool on) { above = on, ++aboveWrites; },
            [this](WId) { return allDesktops; },
            [this](WId) { allDesktops = true, ++desktopWrites; },
        };
    }
};

// Members are built in declaration order, whatever the initialiser list says. The view comes last
// because it uses the three before it, and so it is also destroyed first.
struct ControllerHarness {
    explicit ControllerHarness(std::shared_ptr<AudioOutputDeviceSource> devices = nullptr)
        : state(std::move(devices))
        , settings(state.preferences.get())
        , view(*state.state, settings, pin.target())
    {
    }
    StateHarness state;
    SuiteSettingsStore settings;
    CountingPinTarget pin;
    QuickControllerView view;
};

TEST(QuickControllerView, ShowsTheCurrentTrackOrItsAbsence)
{
    ControllerHarness h;
    AppState& state = *h.state.state;
    QuickControllerView& view = h.view;
    EXPECT_EQ(view.titleLabel()->fullText(), QStringLiteral("Vesk"));
    EXPECT_EQ(view.subtitleLabel()->fullText(), QStringLiteral("No track selected"));
    EXPECT_FALSE(view.artwork()->showsArtwork());
    EXPECT_EQ(view.positionSlider()->maximumValue(), 1.0);

    // No event loop runs between these state changes and the checks, so the view has to update
    // within the call itself.
    QList<Track> tracks = h.state.makeQueue(QStringLiteral("a b"));
    tracks[1].subtitle = QStringLiteral("The Band");
    state.replaceQueue(tracks, 1);
    EXPECT_EQ(view.titleLabel()->fullText(), QStringLiteral("b"));
    EXPECT_EQ(view.subtitleLabel()->fullText(), QStringLiteral("The Band"));
    // A track shorter than a second still gets a range of one second.
    state.trackEnd().handlePlayerProgress(0.2, 0.5);
    EXPECT_EQ(view.positionSlider()->maximumValue(), 1.0);
    state.trackEnd().handlePlayerProgress(30.0, 200.0);
    EXPECT_EQ(view.positionSlider()->maximumValue(), 200.0);
    EXPECT_NEAR(view.positionSlider()->currentValue(), 30.0, 0.05);
}

// Next takes Up Next first, then wraps past the last playable track whatever
// the repeat mode (the natural end of the queue would stop there).
TEST(QuickControllerView, NextTakesUpNextFirstAndWraps)
{
    ControllerHarness h;
    AppState& state = *h.state.state;
    QuickControllerView& view = h.view;
    view.nextButton()->click(); // an empty queue: nothing happens
    EXPECT_FALSE(state.currentTrack());

    // The trailing dash marks d as unavailable. From index 2, next passes over index 3 and wraps
    // to 0.
    state.replaceQueue(h.state.makeQueue(QStringLiteral("a b c d-")), 2);
    view.nextButton()->click();
    EXPECT_EQ(state.currentIndex(), 0);
    // Plain queue order would go from 0 to 1, so landing on 2 shows that Up Next was used.
    state.addToUpNext(2);
    view.nextButton()->click();
    EXPECT_EQ(state.currentIndex(), 2);
    // Previous steps back in queue order from 2 to 1, not to index 0, which was played just
    // before.
    view.previousButton()->click();
    EXPECT_EQ(state.currentIndex(), 1);
}

TEST(QuickControllerView, VolumeAndOutputsGoThroughTheState)
{
    const AlsaPlaybackDevice usb{1, QStringLiteral("USB"), QStringLiteral("USB Audio"), 0, QStringLiteral("Analog")};
    auto devices = std::make_shared<test::TableDeviceSource>();
    devices->devices = {usb};
    ControllerHarness h(devices);
    AppState& state = *h.state.state;
    QuickControllerView& view = h.view;
    // The device list can arrive after construction. A failed wait must end the test here, because
    // back() is called on the lists below.
    ASSERT_TRUE(test::waitUntil([&] { return !state.audioOutputDevices().isEmpty(); }));

    QStringList names;
    for (const AudioOutputDevice& device : state.audioOutputDevices())
        names.append(device.name);
    QStringList shown;
    for (QAction* action : view.outputMenu()->actions())
        shown.append(action->text());
    // Names must match in number and order, which lets the last menu action be paired with the
    // last device's uid.
    EXPECT_EQ(shown, names);
    view.outputMenu()->actions().back()->trigger();
    const QString chosen = state.audioOutputDevices().back().uid;
    EXPECT_TRUE(test::waitUntil([&] { return state.selectedAudioOutputUID() == chosen; }));

    EXPECT_EQ(view.volumeSlider()->maximumValue(), 1.0);
    // Emitting the signal stands in for a user's edit without moving the slider, so the later 0.75
    // can only come from the state.
    Q_EMIT view.volumeSlider()->valueEdited(0.25);
    EXPECT_FLOAT_EQ(state.volume(), 0.25f);
    state.setVolume(0.75f);
    EXPECT_NEAR(view.volumeSlider()->currentValue(), 0.75, 0.001);
}

// The pin writes the window's hints when the window first shows and when
// the setting flips, and only the hints that differ.
TEST(QuickControllerView, PinWritesOnlyWhatChanges)
{
    ControllerHarness h;
    QuickControllerView& view = h.view;
    CountingPinTarget& pin = h.pin;
    EXPECT_TRUE(view.pinButton()->isChecked()); // on by default
    EXPECT_EQ(view.pinButton()->toolTip(), QStringLiteral("Keep Quick Controller above other windows"));
    // The counters only grow, so a zero sum means neither hint was written.
    EXPECT_EQ(pin.aboveWrites + pin.desktopWrites, 0); // no window yet

    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(pin.above && pin.allDesktops);
    EXPECT_EQ(pin.aboveWrites, 1);
    EXPECT_EQ(pin.desktopWrites, 1);

    view.pinButton()->click();
    EXPECT_FALSE(h.settings.quickControllerFloats());
    EXPECT_EQ(view.pinButton()->property("veskSymbol"), QStringLiteral("pin"));
    EXPECT_FALSE(pin.above);
    EXPECT_TRUE(pin.allDesktops); // stays on every desktop
    // The click turns above from true to false, its second write. The desktop hint has no callback
    // that clears it, so its count stays at one.
    EXPECT_EQ(pin.aboveWrites, 2);
    EXPECT_EQ(pin.desktopWrites, 1);

    // The same value again writes nothing; the hints already match.
    h.settings.setQuickControllerFloats(false);
    // Setting the field directly bypasses the counter. Turning the setting on then finds the hint
    // already true and leaves the count at 2, which proves the view reads the window's present
    // hint instead of trusting its own last write.
    pin.above = true; // the window manager changed it behind our back
    h.settings.setQuickControllerFloats(true);
    EXPECT_EQ(pin.aboveWrites, 2);
    EXPECT_EQ(view.pinButton()->property("veskSymbol"), QStringLiteral("pin.fill"));

    // Hidden and shown again in the same window: nothing new to write.
    view.hide();
    view.show();
    EXPECT_EQ(pin.aboveWrites, 2);
    EXPECT_EQ(pin.desktopWrites, 1);
}

} // namespace
} // namespace vesk
