#include "state/AppStateTestSupport.h"

#include "state/outputs/AudioOutputSwitchCoordinator.h"
#include "state/queue/QueuePreferences.h"
#include "playback/PlayerEngine.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

const AlsaPlaybackDevice kUsb{1, QStringLiteral("USB"), QStringLiteral("USB Audio"), 0, QStringLiteral("Analog")};
const AlsaPlaybackDevice kHdmi{2, QStringLiteral("HDMI"), QStringLiteral("HDMI Out"), 3, QString()};

} // namespace

TEST(AppStateAudioOutputs, SelectionSwitchesToListedDevicesAndFallsBackWhenTheyGo)
{
    auto devices = std::make_shared<TableDeviceSource>();
    devices->devices = {kUsb, kHdmi};
    StateHarness h(devices);
    AppState& state = *h.state;
    ASSERT_TRUE(waitUntil([&] { return !state.isRefreshingAudioOutputs() && state.audioOutputDevices().size() == 3; }));
    EXPECT_EQ(state.currentSystemOutputName(), QStringLiteral("Test Default"));

    const quint64 sequence = state.audioOutputSelection().audioOutputSwitchSequence();
    state.selectAudioOutput(QStringLiteral(" \n "));
    EXPECT_EQ(state.audioOutputSelection().audioOutputSwitchSequence(), sequence);  // blank: nothing at all

    state.selectAudioOutput(kUsb.uid());
    ASSERT_TRUE(waitUntil([&] { return state.selectedAudioOutputUID() == kUsb.uid(); }));
    EXPECT_EQ(h.preferences->stringValue(QueuePreferences::kSelectedAudioOutputKey), kUsb.uid());
    EXPECT_EQ(h.player().outputPolicy().deviceUID, kUsb.uid());

    state.selectAudioOutput(QStringLiteral("hw:CARD=Gone,DEV=0"));
    EXPECT_EQ(state.errorMessage(), AudioOutputSelection::kOutputUnavailableMessage);
    EXPECT_EQ(state.selectedAudioOutputUID(), QueuePreferences::kSystemDefaultOutput);

    // Unplugging the chosen device: the next listing falls back silently.
    state.setErrorMessage(std::nullopt);
    state.selectAudioOutput(kHdmi.uid());
    ASSERT_TRUE(waitUntil([&] { return state.selectedAudioOutputUID() == kHdmi.uid(); }));
    ASSERT_TRUE(waitUntil([&] { return !state.isRefreshingAudioOutputs(); }));
    devices->devices = {kUsb};
    state.audioOutputSelection().handleOutputDevicesChanged();
    ASSERT_TRUE(waitUntil([&] { return state.selectedAudioOutputUID() == QueuePreferences::kSystemDefaultOutput; }));
    EXPECT_FALSE(state.errorMessage().has_value());
    EXPECT_EQ(state.audioOutputDevices().size(), 2);
}

TEST(AppStateAudioOutputs, TheCoordinatorRunsOnlyTheNewestRequestsAndReportsAGoneDevice)
{
    auto devices = std::make_shared<TableDeviceSource>();
    devices->devices = {kUsb};
    AudioOutputSwitchCoordinator coordinator{AudioOutputManager(devices)};
    const AudioOutputDevice usb{kUsb.uid(), kUsb.displayName(), false};

    auto outcome = coordinator.switchOutput(usb, 2);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), AudioOutputSwitchCoordinator::Outcome::switched);
    outcome = coordinator.switchOutput(usb, 1);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), AudioOutputSwitchCoordinator::Outcome::dropped);

    devices->devices.clear();
    outcome = coordinator.switchOutput(usb, 3);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, QStringLiteral("Could not switch ALSA audio output to USB Audio: Analog."));
}
