/*
 * Drives AudioOutputController against in-memory doubles for the device list, the card reservation
 * and the opening of outputs, so no sound hardware is needed. A test applies a policy, calls
 * prepareOutput for a file as playback would, then compares the returned warning, the open target
 * and the recorded calls. The doubles can be told to fail, which leads the controller down its
 * fallbacks: exclusive to shared, file rate to device rate, chosen device to system default. An
 * empty warning means that the request was met as asked.
 */
#include "OutputTestDoubles.h"

#include "playback/AudioOutputController.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

using test::RecordingOpener;
using test::RecordingReserver;
using test::TableDeviceSource;

// The policy names a device by its `hw` form. Shared playback opens the `plughw` form of the same
// device, where ALSA converts formats and rates, and only exclusive mode opens `hw` itself.
const QString kDac = QStringLiteral("hw:CARD=Dac,DEV=0");
const QString kDacConverting = QStringLiteral("plughw:CARD=Dac,DEV=0");
const QString kOther = QStringLiteral("hw:CARD=Other,DEV=0");
const QUrl kSong = QUrl::fromLocalFile(QStringLiteral("/music/song.flac"));
const QString kGone = QStringLiteral("The selected output device is no longer available.");

AudioOutputTarget target(const QString& uid, const QString& pcm, unsigned rate, bool exclusive)
{
    return AudioOutputTarget{uid, pcm, rate, exclusive};
}

// The system default carries rate 0 and is never exclusive here, whatever the file or the policy
// asks for.
const AudioOutputTarget kSystemDefault = target(QStringLiteral("default"), QStringLiteral("default"), 0, false);

class AudioOutputControllerTest : public ::testing::Test {
protected:
    AudioOutputControllerTest()
    {
        source->devices = {test::testCard(3, QStringLiteral("Dac"), QStringLiteral("USB DAC")),
            test::testCard(5, QStringLiteral("Other"), QStringLiteral("Onboard"))};
        // Rates are ranges from lowest to highest. The DAC takes exactly three rates, each a range
        // of one value, while the other card takes anything from 8000 to 192000.
        source->rates.insert(kDac, {{44100, 44100}, {48000, 48000}, {96000, 96000}});
        source->rates.insert(kOther, {{8000, 192000}});
    }

    void setPolicy(const QString& uid, bool match, bool exclusive)
    {
        // The policy is applied with the operation lock held. The guard ends with this method, so
        // the prepareOutput calls that follow are made without it.
        std::lock_guard operation(controller.operationLock());
        controller.apply(AudioOutputPolicy{uid, match, exclusive});
    }

    std::shared_ptr<TableDeviceSource> source = std::make_shared<TableDeviceSource>();
    RecordingReserver reserver;
    RecordingOpener opener;
    // Declared last so that it is destroyed first: its destructor still closes the output and
    // gives the card back through the doubles above.
    AudioOutputController controller{source, reserver, opener};
};

TEST_F(AudioOutputControllerTest, matchingOpensAtEachFilesRateAndReopensOnlyWhenItChanges)
{
    setPolicy(kDac, true, false);

    EXPECT_EQ(controller.prepareOutput(kSong, 44100.0), std::nullopt);
    // 44100.4 counts as 44100, so a small deviation in the reported rate does not reopen the
    // device. Four calls lead to two opens.
    EXPECT_EQ(controller.prepareOutput(kSong, 44100.4), std::nullopt);
    EXPECT_EQ(controller.prepareOutput(kSong, 96000.0), std::nullopt);
    EXPECT_EQ(controller.prepareOutput(kSong, 96000.0), std::nullopt);
    EXPECT_EQ(opener.opened, (QList<AudioOutputTarget>{target(kDac, kDacConverting, 44100, false),
                                 target(kDac, kDacConverting, 96000, false)}));
    // The rates were read once, before the device was opened.
    EXPECT_EQ(source->rateQueries, 1);

    // Closes the output in shared mode too, but leaves the policy in place for the next file.
    controller.releaseExclusiveMode();
    EXPECT_FALSE(opener.current.has_value());
    EXPECT_FALSE(controller.openTarget().has_value());
    EXPECT_EQ(controller.policy().deviceUID, kDac);
}

TEST_F(AudioOutputControllerTest, rateChoiceAndItsWarnings)
{
    struct Case {
        const char* what;
        QUrl url;
        std::optional<double> rate;
        bool match;
        unsigned expectedRate;
        std::optional<QString> warning;
    } cases[] = {
        {"accepted rate", kSong, 44100.0, true, 44100, std::nullopt},
        {"not advertised: nearest accepted", kSong, 88200.7, true, 96000,
            QStringLiteral("The selected output device does not advertise 88200 Hz.")},
        {"too low to count", kSong, 4000.0, true, 48000,
            QStringLiteral("The source sample rate could not be determined; the output device was restored to its original rate.")},
        {"decoder could not tell", kSong, std::nullopt, true, 48000,
            QStringLiteral("The source sample rate could not be determined; the output device was restored to its original rate.")},
        {"not a file", QUrl(QStringLiteral("https://radio.example/live")), 44100.0, true, 48000,
            QStringLiteral("The source sample rate could not be determined; the output device was restored to its original rate.")},
        {"matching off: the device's own rate", kSong, 44100.0, false, 48000, std::nullopt},
    };
    // All cases run on one controller, so each must also get from the target left by the case
    // before to its own. The fraction of a rate is dropped in the warning (88200.7 becomes 88200),
    // and 96000 is chosen because it is 7800 away while 48000 is 40200 away.
    for (const Case& c : cases) {
        setPolicy(kDac, c.match, false);
        EXPECT_EQ(controller.prepareOutput(c.url, c.rate), c.warning) << c.what;
        EXPECT_EQ(controller.openTarget(), target(kDac, kDacConverting, c.expectedRate, false)) << c.what;
    }

    // A device whose rates cannot be read runs at the preferred rate.
    source->rates.remove(kDac);
    setPolicy(kDac, true, false);
    // Closes the output left by the last case, so that the next call starts afresh and meets the
    // missing rates.
    controller.releaseExclusiveMode();
    EXPECT_EQ(controller.prepareOutput(kSong, 44100.0),
        QStringLiteral("The selected output device does not expose its current sample rate."));
    EXPECT_EQ(controller.openTarget()->sampleRate, 48000u);
}

TEST_F(AudioOutputControllerTest, exclusiveModeReservesTheCardAndOpensTheHardwareDirectly)
{
    setPolicy(kDac, true, true);
    EXPECT_EQ(controller.prepareOutput(kSong, 96000.0), std::nullopt);
    EXPECT_EQ(controller.openTarget(), target(kDac, kDac, 96000, true));
    EXPECT_EQ(controller.reservedCard(), 3);

    // The same policy again keeps the card and the open output.
    setPolicy(kDac, true, true);
    EXPECT_EQ(controller.prepareOutput(kSong, 96000.0), std::nullopt);
    EXPECT_EQ(reserver.calls, QStringList{QStringLiteral("reserve 3")});
    EXPECT_EQ(opener.opened.size(), 1);

    // Switching exclusive mode off closes the output and gives the card back
    // at once; the next file plays shared.
    setPolicy(kDac, true, false);
    // Applying the policy is enough for this; no prepareOutput call has come in between.
    EXPECT_FALSE(opener.current.has_value());
    EXPECT_EQ(reserver.calls, (QStringList{QStringLiteral("reserve 3"), QStringLiteral("release 3")}));
    EXPECT_EQ(controller.prepareOutput(kSong, 96000.0), std::nullopt);
    EXPECT_EQ(controller.openTarget(), target(kDac, kDacConverting, 96000, false));

    // Another device: the held card goes back before the new one is taken.
    setPolicy(kDac, false, true);
    (void)controller.prepareOutput(kSong, 44100.0);
    // Card 3 is released while the policy is applied, but card 5 is reserved only when the next
    // file is prepared. That is why no card is held in between.
    setPolicy(kOther, false, true);
    EXPECT_FALSE(controller.reservedCard().has_value());
    (void)controller.prepareOutput(kSong, 44100.0);
    EXPECT_EQ(controller.reservedCard(), 5);
    EXPECT_EQ(reserver.calls.mid(2), (QStringList{QStringLiteral("reserve 3"), QStringLiteral("release 3"),
                                         QStringLiteral("reserve 5")}));
}

TEST_F(AudioOutputControllerTest, aCardThatCannotBeTakenPlaysSharedWithTheLockWarning)
{
    // The sound server declines to let go of the card.
    reserver.reserveError = -16;
    setPolicy(kDac, true, true);
    // Both problems are reported, joined by a space with the lock warning first. The rate is still
    // matched in shared mode, to the nearest one the DAC accepts.
    EXPECT_EQ(controller.prepareOutput(kSong, 88200.0),
        QStringLiteral("Exclusive Mode could not lock the selected output device (ALSA error -16). "
                       "The selected output device does not advertise 88200 Hz."));
    EXPECT_EQ(controller.openTarget(), target(kDac, kDacConverting, 96000, false));
    EXPECT_FALSE(controller.reservedCard().has_value());

    // A program outside the reservation protocol has the device open.
    reserver.reserveError = 0;
    // Only the `hw` form fails, so the reservation succeeds and the open after it does not. The
    // card must then be given back before the device is opened shared.
    opener.failingPcms.insert(kDac, -16);
    controller.releaseExclusiveMode();
    EXPECT_EQ(controller.prepareOutput(kSong, 44100.0),
        QStringLiteral("Exclusive Mode could not lock the selected output device (ALSA error -16)."));
    EXPECT_EQ(controller.openTarget(), target(kDac, kDacConverting, 44100, false));
    // Skips the refused reservation from the first half. It was recorded as a call but took no
    // card, so releaseExclusiveMode had nothing to release.
    EXPECT_EQ(reserver.calls.mid(1), (QStringList{QStringLiteral("reserve 3"), QStringLiteral("release 3")}));
}

TEST_F(AudioOutputControllerTest, openFailuresFallBackToTheDevicesOwnRateThenToTheSystemDefault)
{
    setPolicy(kDac, true, false);
    // Only this rate fails, so the controller stays on the chosen device and retries at 48000, the
    // device's own rate.
    opener.failingRates.insert(44100, -22);
    EXPECT_EQ(controller.prepareOutput(kSong, 44100.0),
        QStringLiteral("The output sample rate could not be changed to 44100 Hz (ALSA error -22)."));
    EXPECT_EQ(controller.openTarget(), target(kDac, kDacConverting, 48000, false));

    // Now the shared form fails at every rate, which leaves only the system default. Asking for
    // 48000 keeps a rate warning out of the result.
    opener.failingPcms.insert(kDacConverting, -16);
    controller.releaseExclusiveMode();
    EXPECT_EQ(controller.prepareOutput(kSong, 48000.0),
        QStringLiteral("The output device \u201Cplughw:CARD=Dac,DEV=0\u201D could not be opened."));
    EXPECT_EQ(controller.openTarget(), kSystemDefault);
}

TEST_F(AudioOutputControllerTest, aPreviousCardThatCannotBeGivenBackBlocksTheNewLock)
{
    setPolicy(kDac, false, true);
    (void)controller.prepareOutput(kSong, 44100.0);
    reserver.releaseError = -5;
    // Moving to the other card tries to release card 3 and fails. Playback goes on with the new
    // device, but shared, so that two cards are never held at once.
    setPolicy(kOther, false, true);
    EXPECT_EQ(controller.prepareOutput(kSong, 44100.0),
        QStringLiteral("Exclusive Mode could not release the previous output device; the new device was not locked."));
    EXPECT_EQ(controller.openTarget(), target(kOther, QStringLiteral("plughw:CARD=Other,DEV=0"), 48000, false));
    // Still recorded, so a later release tries again.
    EXPECT_EQ(controller.reservedCard(), 3);
    reserver.releaseError = 0;
    controller.releaseExclusiveMode();
    EXPECT_FALSE(controller.reservedCard().has_value());
}

TEST_F(AudioOutputControllerTest, systemDefaultTakesNeitherOption)
{
    for (const QString& uid : {QString(), QStringLiteral("  "), QStringLiteral("default")}) {
        setPolicy(uid, true, true);
        EXPECT_EQ(controller.prepareOutput(kSong, 44100.0), std::nullopt);
        EXPECT_EQ(controller.openTarget(), kSystemDefault);
    }
    EXPECT_TRUE(reserver.calls.isEmpty());
    // The three spellings lead to the same target, so the output opened for the first one is kept
    // for the others.
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST_F(AudioOutputControllerTest, aMissingOrVanishedDeviceFallsBackToTheSystemDefaultWithASentence)
{
    setPolicy(QStringLiteral("hw:CARD=Nowhere,DEV=0"), false, false);
    EXPECT_EQ(controller.prepareOutput(kSong, 44100.0), kGone);
    EXPECT_EQ(controller.openTarget(), kSystemDefault);

    setPolicy(kDac, true, true);
    (void)controller.prepareOutput(kSong, 44100.0);
    // The device is still listed, so the exclusive output stays open and no warning is given.
    EXPECT_EQ(controller.handleDevicesChanged(), std::nullopt);
    EXPECT_EQ(controller.openTarget(), target(kDac, kDac, 44100, true));

    // Removes the DAC, the first entry set up by the fixture. The change handler itself then moves
    // to the default output and releases the card, without waiting for the next file.
    source->devices.removeFirst();
    EXPECT_EQ(controller.handleDevicesChanged(), kGone);
    EXPECT_EQ(controller.openTarget(), kSystemDefault);
    EXPECT_FALSE(controller.reservedCard().has_value());
    EXPECT_EQ(reserver.calls.last(), QStringLiteral("release 3"));
    // Nothing more to fall back from.
    EXPECT_EQ(controller.handleDevicesChanged(), std::nullopt);
}

// Uses its own doubles instead of the fixture, because the controller has to be destroyed while
// they can still be inspected.
TEST(AudioOutputControllerLifetime, discardingTheControllerClosesAndGivesTheCardBack)
{
    auto source = std::make_shared<TableDeviceSource>();
    source->devices = {test::testCard(3, QStringLiteral("Dac"), QStringLiteral("USB DAC"))};
    RecordingReserver reserver;
    RecordingOpener opener;
    {
        AudioOutputController controller(source, reserver, opener);
        controller.apply(AudioOutputPolicy{kDac, false, true});
        (void)controller.prepareOutput(kSong, 44100.0);
        // Makes sure that an output was open, as the check after the block would otherwise pass
        // without anything having been closed.
        ASSERT_TRUE(opener.current.has_value());
    }
    EXPECT_FALSE(opener.current.has_value());
    EXPECT_EQ(reserver.calls, (QStringList{QStringLiteral("reserve 3"), QStringLiteral("release 3")}));
}

} // namespace
} // namespace vesk
