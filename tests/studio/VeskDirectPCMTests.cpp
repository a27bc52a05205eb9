/*
 * Plays short generated files through the direct PCM player into an ALSA device that captures to a
 * raw file, and compares what arrived with what was encoded, sample for sample. Other tests check
 * the player's state and messages around loading, seeking, finishing, refusal and shutdown. A
 * fixture gives each test its own folder and device. Playback runs in the background, so the tests
 * wait for the finished status or poll the backend, and they shut the player down before they read
 * the capture.
 */
#include "playback/AudioDeviceReserver.h"
#include "studio/VeskDirectPCMPlayer.h"
#include "support/AlsaCaptureConfig.h"
#include "support/FfmpegTool.h"
#include "support/SampleComparison.h"
#include "support/TestSupport.h"
#include "support/WavFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>

using namespace vesk;
using namespace vesk::test;

namespace {

// A sine whose samples are exact at `bits` bits.
std::vector<float> exactSine(int frames, int rate, int bits)
{
    // Rounding to multiples of 1 / 32,768 or 1 / 8,388,608 leaves values that a float holds
    // exactly, so a difference of zero can be demanded later. The channels differ in frequency,
    // level and sign, so a swap would show.
    const double scale = std::ldexp(1.0, bits - 1);
    std::vector<float> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        samples[size_t(i) * 2] = float(std::round(0.6 * std::sin(2 * M_PI * 997 * i / rate) * scale) / scale);
        samples[size_t(i) * 2 + 1] = float(std::round(-0.4 * std::sin(2 * M_PI * 313 * i / rate) * scale) / scale);
    }
    return samples;
}

// Captured integer samples of `bytesPerSample` little-endian bytes, as floats.
std::vector<float> capturedIntegers(const QString& path, int bytesPerSample)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const double scale = std::ldexp(1.0, 8 * bytesPerSample - 1);
    // The division drops any bytes at the end that do not make a whole sample.
    std::vector<float> samples(size_t(bytes.size()) / bytesPerSample);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Must start at zero, as the copy fills just the low two or three bytes; this relies on a
        // little-endian host.
        int32_t value = 0;
        std::memcpy(&value, bytes.constData() + i * bytesPerSample, size_t(bytesPerSample));
        // The 24-bit bytes FF FF FF load as 16,777,215; shifting up by 8 and back down spreads the
        // sign bit and gives -1.
        value <<= 8 * (4 - bytesPerSample); // sign-extend
        value >>= 8 * (4 - bytesPerSample);
        samples[i] = float(value / scale);
    }
    return samples;
}

struct DirectFixture {
    // Members are initialised in declaration order: the capture path needs the folder, and the
    // device needs the capture path.
    QString folder = makeScratchFolder("direct");
    QString capture = folder + "/capture.raw";
    QString device = alsaCaptureDevice(capture);

    QString encode(const std::vector<float>& samples, int rate, int bits, const QString& name)
    {
        const QString path = folder + "/" + name;
        // The 24-bit samples travel in 32-bit containers, so their true depth is stated
        // separately.
        const QStringList codec = bits == 16
            ? QStringList{"-sample_fmt", "s16", "-c:a", "flac"}
            : QStringList{"-sample_fmt", "s32", "-bits_per_raw_sample", "24", "-c:a", "flac"};
        EXPECT_TRUE(encodeWithFfmpeg(samples, rate, 2, path, codec));
        return path;
    }
};

// Acts as a sound card whose holder will not give it up. Reserving fails with -EBUSY, which the
// busy-device test expects to see as -16 in the player's message, while this error's own text does
// not appear there.
class RefusingReserver : public AudioDeviceReserver {
public:
    VeskStatus reserveCard(int, const QString&) override
    {
        VeskError error;
        error.domain = VeskError::Domain::Device;
        error.code = -EBUSY;
        error.message = "The holder declined.";
        return error;
    }
    VeskStatus releaseCard(int) override { return {}; }
};

} // namespace

TEST(VeskDirectPCMTest, SixteenAndTwentyFourBitFilesReachTheDeviceUnchanged)
{
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        DirectFixture f;
        // The extra 123 frames make the length uneven, so a short tail must reach the device too.
        const std::vector<float> source = exactSine(44'100 + 123, 44'100, bits);
        const QString path = f.encode(source, 44'100, bits, "exact.flac");
        VeskDirectPCMPlayer player;
        ASSERT_TRUE(player.load(path, f.device));
        EXPECT_TRUE(player.isBitPerfect());
        EXPECT_EQ(player.sourceFormatDescription(),
            QString("44100 Hz • 2 ch • %1 direct client").arg(bits == 16 ? "S16" : "S24_3LE"));
        EXPECT_EQ(player.statusMessage(), "Direct PCM loaded: exact.flac");
        ASSERT_TRUE(player.play());
        ASSERT_TRUE(waitUntil([&] { return player.statusMessage() == "Direct PCM finished"; }));
        EXPECT_FALSE(player.isPlaying());
        EXPECT_DOUBLE_EQ(player.progress(), player.duration());
        player.shutdown();
        // Gives 2 bytes for S16 and 3 for S24_3LE, which packs its samples without padding.
        const std::vector<float> captured = capturedIntegers(f.capture, bits / 8);
        // A lost or repeated frame fails here, and the comparison below stays within both buffers.
        ASSERT_EQ(captured.size(), source.size());
        EXPECT_EQ(maxDifference(captured.data(), source.data(), source.size()), 0.0f);
    }
}

TEST(VeskDirectPCMTest, ADeviceThatConvertsIsNotReportedBitPerfect)
{
    DirectFixture f;
    const QString path = f.encode(exactSine(4'410, 44'100, 16), 44'100, 16, "plain.flac");
    VeskDirectPCMPlayer player;
    // ALSA's plug layer turns the 16-bit samples into float on the way.
    ASSERT_TRUE(player.load(path, alsaCaptureDevice(f.capture, false, true)))
        << player.statusMessage().toStdString();
    EXPECT_FALSE(player.isBitPerfect());
    // The same player now loads another device, so the flag must be worked out afresh and not kept
    // from the first load.
    ASSERT_TRUE(player.load(path, f.device));
    EXPECT_TRUE(player.isBitPerfect());
    player.shutdown();
}

TEST(VeskDirectPCMTest, SeeksLandOnTheExactFrame)
{
    DirectFixture f;
    const std::vector<float> source = exactSine(44'100, 44'100, 16);
    const QString path = f.encode(source, 44'100, 16, "seek.flac");
    VeskDirectPCMPlayer player;
    ASSERT_TRUE(player.load(path, f.device));
    ASSERT_TRUE(player.seek(0.25));
    EXPECT_DOUBLE_EQ(player.progress(), 0.25);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.statusMessage() == "Direct PCM finished"; }));
    player.shutdown();
    const std::vector<float> captured = capturedIntegers(f.capture, 2);
    // 0.25 s × 44,100 is frame 11,025, or 22,050 interleaved floats; 66,150 of the 88,200 remain
    // to be captured.
    const size_t from = size_t(11'025) * 2;
    ASSERT_EQ(captured.size(), source.size() - from);
    EXPECT_EQ(maxDifference(captured.data(), source.data() + from, captured.size()), 0.0f);
}

TEST(VeskDirectPCMTest, SeeksOutsideTheFileGoToItsEdges)
{
    DirectFixture f;
    const QString path = f.encode(exactSine(22'050, 44'100, 16), 44'100, 16, "edges.flac");
    VeskDirectPCMPlayer player;
    ASSERT_TRUE(player.load(path, f.device));
    // NaN compares false with everything, so a plain range check would not catch it; it must go to
    // the start as the negative values do.
    for (double seconds : {-3.0, std::nan(""), -HUGE_VAL}) {
        ASSERT_TRUE(player.seek(seconds));
        EXPECT_EQ(player.progress(), 0.0);
        EXPECT_EQ(player.backend().currentSeconds(), 0.0);
    }
    ASSERT_TRUE(player.play());
    // The file lasts 22,050 / 44,100 = 0.5 s, so seeking to 99 while playing counts as reaching
    // the end: playback stops and is marked complete.
    ASSERT_TRUE(player.seek(99));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.progress(), 0.5);
    EXPECT_TRUE(player.backend().playbackCompleted());
    // Play after the end starts again from the beginning.
    ASSERT_TRUE(player.play());
    EXPECT_EQ(player.progress(), 0.0);
    EXPECT_TRUE(player.isPlaying());
    player.shutdown();
}

TEST(VeskDirectPCMTest, RefusesFilesItCannotPlayWithTheirSentences)
{
    DirectFixture f;
    writeSilentWav(f.folder + "/rate7999.wav", 2, 7'999, 800);
    writeSilentWav(f.folder + "/rate8000.wav", 2, 8'000, 800);
    writeSilentWav(f.folder + "/c129.wav", 129, 8'000, 80);
    QFile text(f.folder + "/notes.flac");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio at all");
    text.close();
    struct Case {
        const char* name;
        QString message; // empty: accepted
    };
    // The first two sit on either side of the lowest accepted rate, and 129 channels is one above
    // the limit. The text file shows that a .flac name alone is not enough.
    const Case cases[] = {
        {"rate7999.wav", "Unsupported or corrupt sample rate: 7999.0."},
        {"rate8000.wav", {}},
        {"c129.wav", "Direct PCM supports 1–128 channels; the source reports 129."},
        {"notes.flac", "Open audio file failed (0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VeskDirectPCMPlayer player;
        VeskStatus loaded = player.load(f.folder + "/" + c.name, f.device);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(player.isLoaded());
            continue;
        }
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, c.message);
        EXPECT_EQ(player.statusMessage(), c.message);
        EXPECT_FALSE(player.isLoaded());
        EXPECT_EQ(player.sourceFormatDescription(), "—");
    }
    // Read as four bytes, 1718449215 is 0x666D743F, the characters fmt?, so they are printed
    // beside the number; -50 gives no printable characters and stands alone.
    EXPECT_EQ(VeskDirectPCMError::failedStep(1718449215, "Read source format").message(),
        "Read source format failed (1718449215, 'fmt?').");
    EXPECT_EQ(VeskDirectPCMError::failedStep(-50, "Open audio file").message(), "Open audio file failed (-50).");
}

TEST(VeskDirectPCMTest, ABusyDeviceIsRefusedWithItsStep)
{
    DirectFixture f;
    const QString path = f.encode(exactSine(4'410, 44'100, 16), 44'100, 16, "busy.flac");
    RefusingReserver reserver;
    // The lookup maps any device name to card 0, so the load gets as far as the reservation
    // without such a card being present.
    VeskDirectPCMPlayer player(&reserver, [](const QString&) { return std::optional<int>(0); });
    VeskStatus loaded = player.load(path, "hw:CARD=Busy,DEV=0");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Select output device failed (-16).");
    EXPECT_EQ(player.statusMessage(), "Select output device failed (-16).");
    EXPECT_FALSE(player.isLoaded());
}

TEST(VeskDirectPCMTest, ALateFinishOfAnEarlierFileLeavesTheNewOneLoaded)
{
    DirectFixture f;
    // 441 frames last 10 ms, so this file ends almost at once.
    const QString shortFile = f.encode(exactSine(441, 44'100, 16), 44'100, 16, "short.flac");
    const QString next = f.encode(exactSine(44'100, 44'100, 16), 44'100, 16, "next.flac");
    VeskDirectPCMPlayer player;
    ASSERT_TRUE(player.load(shortFile, f.device));
    ASSERT_TRUE(player.play());
    // The end is reached on the feeder thread; its word waits in the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Plain sleeps leave the finish notice undelivered until the next file is loaded, which is the
    // order under test. The deadline keeps a stuck player from hanging the test.
    while (!player.backend().playbackCompleted() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(player.backend().playbackCompleted());
    ASSERT_TRUE(player.load(next, f.device));
    // The condition cannot become true, so this is a 100 ms wait in which the old notice can
    // arrive and must be ignored.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(player.isLoaded());
    EXPECT_EQ(player.statusMessage(), "Direct PCM loaded: next.flac");
    EXPECT_EQ(player.progress(), 0.0);
    player.shutdown();
}

TEST(VeskDirectPCMTest, AfterShutdownNothingLoadsOrPlays)
{
    DirectFixture f;
    const QString path = f.encode(exactSine(4'410, 44'100, 16), 44'100, 16, "late.flac");
    VeskDirectPCMPlayer player;
    ASSERT_TRUE(player.load(path, f.device));
    player.shutdown();
    EXPECT_EQ(player.statusMessage(), "Direct PCM stopped");
    VeskStatus loaded = player.load(path, f.device);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Direct PCM is unavailable after application shutdown has started.");
    // Unlike load, play reports success after shutdown, yet nothing starts, as the checks below
    // show.
    EXPECT_TRUE(player.play());
    player.pause();
    player.stop();
    EXPECT_FALSE(player.isLoaded());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.statusMessage(), "Direct PCM stopped");
}

TEST(VeskDirectPCMTest, ThePositionLoopRunsOnlyOnTheStudioTabWhilePlaying)
{
    DirectFixture f;
    // ALSA's null device takes frames as fast as they come: a long file
    // keeps it playing for the length of the test.
    const QString path = f.folder + "/loop.flac";
    ASSERT_EQ(runFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "sine=r=8000:d=3600", "-c:a", "flac", path}), 0);
    VeskDirectPCMPlayer player;
    ASSERT_TRUE(player.load(path, f.device));
    player.setSuiteVisibleCount(1);
    // Tab 2 is the one on which the loop may run; nothing plays yet, so the update must not start
    // it.
    player.setSuiteSelectedTab(2);
    player.updateProgressTelemetry();
    EXPECT_FALSE(player.isProgressLoopRunning());
    ASSERT_TRUE(player.play());
    // Play starts the loop without a further update call, and pause below stops it in the same
    // way.
    EXPECT_TRUE(player.isProgressLoopRunning());
    ASSERT_TRUE(waitUntil([&] { return player.progress() > 0.2; }));
    // Leaving the tab stops the position loop but not the playback, so coming back starts the loop
    // again without a new play.
    player.setSuiteSelectedTab(1);
    player.updateProgressTelemetry();
    EXPECT_FALSE(player.isProgressLoopRunning());
    player.setSuiteSelectedTab(2);
    player.updateProgressTelemetry();
    EXPECT_TRUE(player.isProgressLoopRunning());
    player.pause();
    EXPECT_FALSE(player.isProgressLoopRunning());
    EXPECT_EQ(player.statusMessage(), "Direct PCM paused");
    player.shutdown();
}
