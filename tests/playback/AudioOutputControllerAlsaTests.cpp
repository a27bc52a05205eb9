// The controller on real ALSA devices: the test configuration's `file`
// devices write what they play, so the files show what was opened, at which
// rate, and how often.

#include "OutputTestDoubles.h"
#include "platform/OutputDeviceAlsaConfig.h"
#include "platform/ReserveDeviceTestBus.h"

#include "playback/AlsaAudioOutputOpener.h"
#include "playback/AudioOutputController.h"
#include "platform/dbus/VeskDeviceReservation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vesk {
namespace {

constexpr int kCard = 7;
const QString kUid = QStringLiteral("hw:CARD=Vesk,DEV=0");
const QUrl kSong = QUrl::fromLocalFile(QStringLiteral("/music/song.flac"));

std::vector<std::int16_t> tone(int frames)
{
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t((i / 2) % 64 * 256);
    return samples;
}

class AudioOutputControllerAlsaTest : public ::testing::Test {
protected:
    AudioOutputControllerAlsaTest()
    {
        source->askAlsaForRates = true;
        source->devices = {test::testCard(kCard, QStringLiteral("Vesk"), QStringLiteral("Vesk Test Card"))};
    }

    void setPolicy(AudioOutputController& controller, bool match, bool exclusive)
    {
        std::lock_guard operation(controller.operationLock());
        controller.apply(AudioOutputPolicy{kUid, match, exclusive});
    }

    test::WrittenWav written(const QString& name) { return test::readWrittenWav(folder + QLatin1Char('/') + name); }

    const QString folder = test::installOutputDeviceAlsaConfig();
    std::shared_ptr<test::TableDeviceSource> source = std::make_shared<test::TableDeviceSource>();
    AlsaAudioOutputOpener opener;
};

TEST_F(AudioOutputControllerAlsaTest, filesOfTwoRatesReopenTheDeviceOnlyWhenTheRateChanges)
{
    test::RecordingReserver reserver;
    AudioOutputController controller(source, reserver, opener);
    setPolicy(controller, true, false);

    ASSERT_EQ(controller.prepareOutput(kSong, 44100.0), std::nullopt);
    ASSERT_TRUE(opener.write(tone(4410)).ok());
    // The next file has the same rate: playback goes on in the same stream.
    ASSERT_EQ(controller.prepareOutput(kSong, 44100.0), std::nullopt);
    ASSERT_TRUE(opener.write(tone(4410)).ok());
    ASSERT_EQ(controller.prepareOutput(kSong, 96000.0), std::nullopt);
    ASSERT_TRUE(opener.write(tone(9600)).ok());
    controller.releaseExclusiveMode();
    EXPECT_FALSE(opener.isOpen());

    const auto first = written(QStringLiteral("plughw-Vesk-0-44100.wav"));
    const auto second = written(QStringLiteral("plughw-Vesk-0-96000.wav"));
    ASSERT_TRUE(first.valid && second.valid);
    EXPECT_EQ(first.sampleRate, 44100u);
    EXPECT_EQ(first.frames, 8820);
    EXPECT_EQ(second.sampleRate, 96000u);
    EXPECT_EQ(second.frames, 9600);
}

TEST_F(AudioOutputControllerAlsaTest, exclusiveModeTakesTheCardFromTheSoundServerAndGivesItBack)
{
    test::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    test::FakeSoundServer server(bus.address(), kCard, true);
    QDBusConnection player = QDBusConnection::connectToBus(bus.address(), QStringLiteral("player"));
    QDBusConnection observer = QDBusConnection::connectToBus(bus.address(), QStringLiteral("observer"));
    const QString service = VeskDeviceReservation::serviceName(kCard);
    {
        DBusAudioDeviceReserver reserver(player);
        AudioOutputController controller(source, reserver, opener);
        setPolicy(controller, true, true);

        ASSERT_EQ(controller.prepareOutput(kSong, 88200.0), std::nullopt);
        EXPECT_EQ(server.releaseRequests(), 1);
        EXPECT_EQ(test::ownerOf(observer, service), player.baseService());
        ASSERT_TRUE(opener.write(tone(882)).ok());

        controller.releaseExclusiveMode();
        EXPECT_TRUE(test::waitUntil([&] { return test::ownerOf(observer, service) == server.uniqueName(); }));
    }
    QDBusConnection::disconnectFromBus(player.name());
    QDBusConnection::disconnectFromBus(observer.name());

    const auto wav = written(QStringLiteral("hw-Vesk-0-88200.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sampleRate, 88200u);
    EXPECT_EQ(wav.frames, 882);
}

TEST_F(AudioOutputControllerAlsaTest, aDeviceThatDisappearsWhilePlayingFallsBackToTheSystemDefault)
{
    test::RecordingReserver reserver;
    AudioOutputController controller(source, reserver, opener);
    setPolicy(controller, true, false);
    ASSERT_EQ(controller.prepareOutput(kSong, 44100.0), std::nullopt);
    ASSERT_TRUE(opener.write(tone(441)).ok());

    source->devices.clear();
    EXPECT_EQ(controller.handleDevicesChanged(),
        QStringLiteral("The selected output device is no longer available."));
    ASSERT_TRUE(opener.write(tone(480)).ok());
    controller.releaseExclusiveMode();

    EXPECT_EQ(written(QStringLiteral("plughw-Vesk-0-44100.wav")).frames, 441);
    const auto fallback = written(QStringLiteral("default-48000.wav"));
    ASSERT_TRUE(fallback.valid);
    EXPECT_EQ(fallback.frames, 480);
}

} // namespace
} // namespace vesk
