// The controller on real ALSA devices, through the media player as the
// engine uses it: the test configuration's `file` devices write what they
// play, so the files show what was opened, at which rate, how often (each
// open at a rate starts its file afresh), and what was heard.

#include "OutputTestDoubles.h"
#include "PlayerEngineTestSupport.h"
#include "support/SampleComparison.h"
#include "support/ReserveDeviceTestBus.h"

#include "playback/AudioOutputController.h"
#include "playback/PlayerOutputOpener.h"
#include "platform/dbus/VeskDeviceReservation.h"
#include "platform/media/VeskMediaPlayer.h"
#include "platform/media/VeskPlayerItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <vector>

namespace vesk {
namespace {

constexpr int kCard = 7;
const QString kUid = QStringLiteral("hw:CARD=Vesk,DEV=0");

class AudioOutputControllerAlsaTest : public ::testing::Test {
protected:
    AudioOutputControllerAlsaTest()
    {
        source->askAlsaForRates = true;
        source->devices = {test::testCard(kCard, QStringLiteral("Vesk"), QStringLiteral("Vesk Test Card"))};
        // The capture folder lives as long as the process: what an earlier
        // test captured is no evidence for this one.
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files))
            QFile::remove(folder + QLatin1Char('/') + name);
    }

    void setPolicy(AudioOutputController& controller, bool match, bool exclusive)
    {
        std::lock_guard operation(controller.operationLock());
        controller.apply(AudioOutputPolicy{kUid, match, exclusive});
    }

    // A FLAC file of `frames` frames of the test signal at `rate`.
    QString tone(const QString& name, int frames, int rate)
    {
        const QString path = scratch + QLatin1Char('/') + name;
        EXPECT_TRUE(test::encodeWithFfmpeg(test::makeSine(frames, rate), rate, 2, path,
            {QStringLiteral("-c:a"), QStringLiteral("flac")}));
        return path;
    }

    // Prepares the output for the file as the engine does, then plays it
    // to its end; returns the controller's warnings.
    std::optional<QString> playFile(AudioOutputController& controller, const QString& path, double rate)
    {
        const QUrl url = QUrl::fromLocalFile(path);
        const std::optional<QString> warnings = controller.prepareOutput(url, rate);
        VeskPlayerItem item(url);
        bool ended = false;
        const auto connection = QObject::connect(player.get(), &VeskMediaPlayer::itemDidPlayToEnd,
            [&](VeskPlayerItem* done) { ended = ended || done == &item; });
        player->replaceCurrentItem(&item);
        player->play();
        EXPECT_TRUE(test::waitUntil([&] { return ended; }, test::kEngineTimeout)) << path.toStdString();
        QObject::disconnect(connection);
        player->replaceCurrentItem(nullptr);
        return warnings;
    }

    test::WrittenWav written(const QString& name) { return test::readWrittenWav(folder + QLatin1Char('/') + name); }

    const QString folder = test::installOutputDeviceAlsaConfig();
    const QString scratch = test::makeScratchFolder(QStringLiteral("files"));
    std::shared_ptr<test::TableDeviceSource> source = std::make_shared<test::TableDeviceSource>();
    std::unique_ptr<VeskMediaPlayer> player = std::make_unique<VeskMediaPlayer>();
    PlayerOutputOpener opener{player.get()};
};

TEST_F(AudioOutputControllerAlsaTest, filesOfTwoRatesReopenTheDeviceOnlyWhenTheRateChanges)
{
    test::RecordingReserver reserver;
    {
        AudioOutputController controller(source, reserver, opener);
        setPolicy(controller, true, false);
        EXPECT_EQ(playFile(controller, tone(QStringLiteral("a.flac"), 4410, 44100), 44100.0), std::nullopt);
        // The next file has the same rate: it plays on in the same stream.
        EXPECT_EQ(playFile(controller, tone(QStringLiteral("b.flac"), 4410, 44100), 44100.0), std::nullopt);
        EXPECT_EQ(playFile(controller, tone(QStringLiteral("c.flac"), 9600, 96000), 96000.0), std::nullopt);
        controller.releaseExclusiveMode();
        EXPECT_FALSE(player->isOutputOpen());
    }
    player.reset();

    const auto first = written(QStringLiteral("plughw-Vesk-0-44100.wav"));
    const auto second = written(QStringLiteral("plughw-Vesk-0-96000.wav"));
    ASSERT_TRUE(first.valid && second.valid);
    EXPECT_EQ(first.sampleRate, 44100u);
    EXPECT_EQ(first.frames, 8820);
    EXPECT_EQ(second.sampleRate, 96000u);
    EXPECT_EQ(second.frames, 9600);
}

// Without matching the device runs at its own rate and the player converts
// every file to it, so files of different rates share one open stream.
TEST_F(AudioOutputControllerAlsaTest, withoutMatchingEveryFileIsConvertedToTheDevicesRate)
{
    test::RecordingReserver reserver;
    {
        AudioOutputController controller(source, reserver, opener);
        setPolicy(controller, false, false);
        EXPECT_EQ(playFile(controller, tone(QStringLiteral("a.flac"), 44100, 44100), 44100.0), std::nullopt);
        EXPECT_EQ(playFile(controller, tone(QStringLiteral("b.flac"), 9600, 96000), 96000.0), std::nullopt);
        EXPECT_EQ(controller.openTarget()->sampleRate, 48000u);
    }
    player.reset();
    const auto wav = written(QStringLiteral("plughw-Vesk-0-48000.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_NEAR(double(wav.frames), 48000 + 4800, 4);
    EXPECT_FALSE(written(QStringLiteral("plughw-Vesk-0-44100.wav")).valid);
    EXPECT_FALSE(written(QStringLiteral("plughw-Vesk-0-96000.wav")).valid);
}

TEST_F(AudioOutputControllerAlsaTest, exclusiveModeTakesTheCardFromTheSoundServerAndGivesItBack)
{
    test::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    test::FakeSoundServer server(bus.address(), kCard, true);
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("player"));
    QDBusConnection observer = QDBusConnection::connectToBus(bus.address(), QStringLiteral("observer"));
    const QString service = VeskDeviceReservation::serviceName(kCard);
    {
        DBusAudioDeviceReserver reserver(connection);
        AudioOutputController controller(source, reserver, opener);
        setPolicy(controller, true, true);

        EXPECT_EQ(playFile(controller, tone(QStringLiteral("a.flac"), 882, 88200), 88200.0), std::nullopt);
        EXPECT_EQ(server.releaseRequests(), 1);
        EXPECT_EQ(test::ownerOf(observer, service), connection.baseService());
        EXPECT_EQ(player->outputRequest().deviceName, kUid);
        EXPECT_TRUE(player->outputRequest().exactRate);

        controller.releaseExclusiveMode();
        EXPECT_FALSE(player->isOutputOpen());
        EXPECT_TRUE(test::waitUntil([&] { return test::ownerOf(observer, service) == server.uniqueName(); }));
    }
    QDBusConnection::disconnectFromBus(connection.name());
    QDBusConnection::disconnectFromBus(observer.name());
    player.reset();

    const auto wav = written(QStringLiteral("hw-Vesk-0-88200.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.sampleRate, 88200u);
    EXPECT_EQ(wav.frames, 882);
}

// The device goes while a file plays: the file goes on on the system
// default output from where it was, and the sentence says so.
TEST_F(AudioOutputControllerAlsaTest, aDeviceThatDisappearsWhilePlayingFallsBackToTheSystemDefault)
{
    constexpr int kFrames = 30 * 44100;
    const QString path = tone(QStringLiteral("long.flac"), kFrames, 44100);
    test::RecordingReserver reserver;
    {
        AudioOutputController controller(source, reserver, opener);
        setPolicy(controller, true, false);
        ASSERT_EQ(controller.prepareOutput(QUrl::fromLocalFile(path), 44100.0), std::nullopt);
        VeskPlayerItem item(QUrl::fromLocalFile(path));
        bool ended = false;
        QObject::connect(player.get(), &VeskMediaPlayer::itemDidPlayToEnd, [&] { ended = true; });
        player->replaceCurrentItem(&item);
        player->play();
        ASSERT_TRUE(test::waitUntil([&] { return player->outputFramesWritten() > 0; }, test::kEngineTimeout));
        player->pause();
        ASSERT_FALSE(ended) << "the file played out before the device went";

        source->devices.clear();
        EXPECT_EQ(controller.handleDevicesChanged(),
            QStringLiteral("The selected output device is no longer available."));
        EXPECT_EQ(player->outputDevice(), QStringLiteral("default"));
        player->play();
        ASSERT_TRUE(test::waitUntil([&] { return ended; }, test::kEngineTimeout));
        player->replaceCurrentItem(nullptr);
    }
    player.reset();

    // The default output went on from what the device had played: what the
    // device still held when it went (up to its buffer, which a `file`
    // device writes out anyway) comes again, nothing is lost.
    const std::vector<float> original = test::makeSine(kFrames, 44100);
    const std::vector<float> heard = test::readCapturedFloats(folder + QStringLiteral("/plughw-Vesk-0-44100.wav"));
    const std::vector<float> fallback = test::readCapturedFloats(folder + QStringLiteral("/default-44100.wav"));
    ASSERT_FALSE(heard.empty());
    ASSERT_FALSE(fallback.empty());
    ASSERT_LE(heard.size() + fallback.size(), original.size() + 2 * 44100 / 4);
    ASSERT_GE(heard.size() + fallback.size(), original.size());
    const size_t resumedAt = original.size() - fallback.size();
    EXPECT_EQ(test::maxDifference(heard.data(), original.data(), heard.size()), 0.0f);
    EXPECT_EQ(test::maxDifference(fallback.data(), original.data() + resumedAt, fallback.size()), 0.0f);
}

} // namespace
} // namespace vesk
