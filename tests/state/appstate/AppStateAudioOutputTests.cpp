/*
 * Drives audio output selection through AppState with a table of made-up ALSA devices, then the
 * switch coordinator alone, then playback on an output that refuses its configuration. The first
 * two tests change the shared device table in place to play the part of plugging and unplugging.
 * The last one compares the state, the player and the MPRIS service, which must agree on being
 * paused or playing. Results that arrive later are awaited with waitUntil before they are checked.
 */
#include "state/AppStateTestSupport.h"

#include "state/outputs/AudioOutputSwitchCoordinator.h"
#include "state/queue/QueuePreferences.h"
#include "playback/PlayerEngine.h"
#include "playback/PlayerEngineTestSupport.h"
#include "platform/dbus/VeskMprisService.h"
#include "platform/media/VeskPlayerItem.h"

#include "support/PrivateDBus.h"
#include "support/RealtimeAlsaOutput.h"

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
    // Three entries are the two table devices plus the system default. With only USB left in the
    // table, the count at the end is two.
    ASSERT_TRUE(waitUntil([&] { return !state.isRefreshingAudioOutputs() && state.audioOutputDevices().size() == 3; }));
    EXPECT_EQ(state.currentSystemOutputName(), QStringLiteral("Test Default"));

    // Read before the blank selection, so that even a switch request that was started and came to
    // nothing would show as a changed number.
    const quint64 sequence = state.audioOutputSelection().audioOutputSwitchSequence();
    state.selectAudioOutput(QStringLiteral(" \n "));
    EXPECT_EQ(state.audioOutputSelection().audioOutputSwitchSequence(), sequence);  // blank: nothing at all

    state.selectAudioOutput(kUsb.uid());
    ASSERT_TRUE(waitUntil([&] { return state.selectedAudioOutputUID() == kUsb.uid(); }));
    EXPECT_EQ(h.preferences->stringValue(QueuePreferences::kSelectedAudioOutputKey), kUsb.uid());
    EXPECT_EQ(h.player().outputPolicy().deviceUID, kUsb.uid());

    // This uid is not in the listing, so the refusal is there as soon as the call returns and
    // needs no wait. The selection goes to the system default and does not stay on USB.
    state.selectAudioOutput(QStringLiteral("hw:CARD=Gone,DEV=0"));
    EXPECT_EQ(state.errorMessage(), AudioOutputSelection::kOutputUnavailableMessage);
    EXPECT_EQ(state.selectedAudioOutputUID(), QueuePreferences::kSystemDefaultOutput);

    // Unplugging the chosen device: the next listing falls back silently.
    state.setErrorMessage(std::nullopt);
    state.selectAudioOutput(kHdmi.uid());
    ASSERT_TRUE(waitUntil([&] { return state.selectedAudioOutputUID() == kHdmi.uid(); }));
    // A refresh still under way could have read the old table, so it has to end before the table
    // is shortened.
    ASSERT_TRUE(waitUntil([&] { return !state.isRefreshingAudioOutputs(); }));
    devices->devices = {kUsb};
    // Assigning to the table notifies nobody, so the test reports the device change itself.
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

    // The second argument orders the requests. After 2 has run, 1 is older and is dropped, which
    // counts as a success with its own outcome and not as an error.
    auto outcome = coordinator.switchOutput(usb, 2);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), AudioOutputSwitchCoordinator::Outcome::switched);
    outcome = coordinator.switchOutput(usb, 1);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), AudioOutputSwitchCoordinator::Outcome::dropped);

    devices->devices.clear();
    // Request 3 is the newest, so it is not dropped. It fails because the table no longer holds
    // the device, and the sentence uses the display name from the request.
    outcome = coordinator.switchOutput(usb, 3);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, QStringLiteral("Could not switch ALSA audio output to USB Audio: Analog."));
}

// The system default output takes no configuration as the chosen track
// starts: the window and the desktop say it is paused where it stands, with
// the output's sentence; Play tries the output again and, while it still
// refuses, says so again rather than Playing. Once the output takes it,
// Play plays.
TEST(AppStateAudioOutputs, AnOutputThatCannotBeConfiguredLeavesTheTrackPausedAndPlayTriesAgain)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    const QString serviceName = QStringLiteral("refused-output-service");
    {
        StateHarness h;
        AppState& state = *h.state;
        ASSERT_TRUE(h.player().configureRemoteCommands(QDBusConnection::connectToBus(bus.address(), serviceName)));
        const VeskMprisService& mpris = *h.player().remoteCommandService();
        const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate * 2);
        ASSERT_FALSE(path.isEmpty());
        state.replaceQueue({trackFor(path)}, std::nullopt);
        // Records each change of the playing state, so a short flicker to Playing during a refused
        // start is caught too. Checking isPlaying afterwards would miss it.
        std::vector<bool> playing;
        QObject::connect(&state, &AppState::isPlayingChanged, [&] { playing.push_back(state.isPlaying()); });
        const QString refusal = QStringLiteral(
            "The output device \u201Cdefault\u201D could not be configured (ALSA error -22: Invalid argument).");
        {
            // The refusal lasts as long as this object, so the closing brace of the block is what
            // makes the output usable again for the last Play.
            const ConstrainedAlsaOutput refusing({48000, 0, true});
            state.playTrack(0);
            // The empty list of changes proves something only once the item has left Unknown.
            // Before that, playback might simply not have been tried yet.
            ASSERT_TRUE(waitUntil([&] {
                const VeskPlayerItem* item = h.player().player().currentItem();
                return item && item->status() != VeskPlayerItem::Status::Unknown;
            }, kEngineTimeout));
            EXPECT_EQ(playing, std::vector<bool>{});
            EXPECT_FALSE(state.isPlaying());
            EXPECT_EQ(state.errorMessage(), refusal);
            EXPECT_EQ(state.progress(), 0);
            EXPECT_EQ(mpris.playbackStatus(), VeskMprisPlaybackStatus::Paused);
            EXPECT_EQ(mpris.position(), 0);

            // Cleared so that the same sentence below can only come from a second attempt at the
            // output.
            state.setErrorMessage(std::nullopt);
            state.togglePlayPause();
            EXPECT_EQ(state.errorMessage(), refusal) << "Play tries the output again";
            EXPECT_FALSE(state.isPlaying());
            EXPECT_EQ(playing, std::vector<bool>{});
            EXPECT_EQ(mpris.playbackStatus(), VeskMprisPlaybackStatus::Paused);
        }
        state.togglePlayPause();
        EXPECT_TRUE(state.isPlaying());
        EXPECT_EQ(mpris.playbackStatus(), VeskMprisPlaybackStatus::Playing);
        // The test output takes the track at once, and the queue ends.
        ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }, kEngineTimeout));
        h.stop();
        // The file holds exactly the two seconds of the tone, so the refused attempts neither used
        // up frames of the track nor wrote extra ones.
        EXPECT_EQ(readWrittenWav(installOutputDeviceAlsaConfig() + QStringLiteral("/default-%1.wav").arg(kEngineTestRate))
                      .frames,
            kEngineTestRate * 2);
    }
    // The inner block has already destroyed the harness, and with it the service using this
    // connection. Qt keeps named connections in a process-wide table until they are disconnected
    // by name.
    QDBusConnection::disconnectFromBus(serviceName);
}
