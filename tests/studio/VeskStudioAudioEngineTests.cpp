/*
 * Drives the studio engine with audio files made by ffmpeg and compares what it plays, sample by
 * sample, with ffmpeg's own decoding. The fixture sends the engine's ALSA output to a capture file
 * and turns its asynchronous signals into waits that return true or false. The usual path is to
 * make files, load them, set up slots, play, wait for the status text that marks the end, shut
 * down and then read the capture. Shutdown comes first in each test that reads the capture. The
 * other tests check engine state such as position, status text and meters.
 */
#include "studio/VeskStudioAudioEngine.h"
#include "support/AlsaCaptureConfig.h"
#include "support/FfmpegTool.h"
#include "support/SampleComparison.h"
#include "support/TestSupport.h"
#include "support/WavFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::test;

namespace {

// What ffmpeg decodes from `path` as interleaved float (with extra filter
// arguments), the reference a queue's capture is compared with.
std::vector<float> ffmpegDecode(const QString& path, const QStringList& filter = {})
{
    const QString output = makeScratchFolder("reference") + "/out.raw";
    QStringList arguments{"-v", "error", "-y", "-i", path};
    // Raw f32le has no header, so the bytes are the samples themselves. Two channels are forced,
    // which turns a mono file into the stereo layout the capture is compared in.
    arguments << filter << QStringList{"-ac", "2", "-f", "f32le", output};
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_EQ(runFfmpeg(arguments), 0);
    QFile file(output);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

QString lavfiFile(const QString& folder, const QString& name, const QString& source, const QStringList& format)
{
    const QString path = folder + "/" + name;
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", source};
    // The format options stand after the input, so they apply to the written file. FLAC is
    // lossless, so a later decode gives back exactly the samples encoded here, which the tests
    // that demand a difference of zero rely on.
    arguments << format << QStringList{"-c:a", "flac", path};
    EXPECT_EQ(runFfmpeg(arguments), 0);
    return path;
}

struct EngineFixture {
    QString folder = makeScratchFolder("studio");
    // Members are initialised in the order they are declared: capture needs folder, and engine
    // needs both. Moving engine up would hand it unconstructed strings.
    QString capture = folder + "/capture.raw";
    VeskStudioAudioEngine engine{alsaCaptureDevice(capture), folder + "/StudioAudioUnits.json"};

    bool load(const QStringList& paths)
    {
        bool finished = false;
        // Connected before the load starts, so a result that comes at once is not missed. The
        // lambda refers to the local flag, so the connection must be cut before this method
        // returns, also after a timeout.
        auto connection = QObject::connect(&engine, &VeskStudioAudioEngine::queueLoadFinished, [&] { finished = true; });
        engine.loadQueue(paths);
        const bool done = waitUntil([&] { return finished; }, std::chrono::seconds(30));
        QObject::disconnect(connection);
        // True means only that the load ended, not that anything was queued: loading an empty list
        // also ends, with a failure status.
        return done;
    }

    // Loads `uri` into `slot` (empty: clears it) and waits for the result.
    bool select(int slot, const QString& uri)
    {
        bool finished = false;
        // The signal carries the number of the slot that changed, so a change in another slot does
        // not end the wait. The flag keeps its value once set, whatever signals follow.
        auto connection = QObject::connect(&engine.effectSlots(), &VeskStudioEffectSlots::slotChangeFinished,
            [&](int changed) { finished = finished || changed == slot; });
        engine.selectEffect(slot, uri);
        const bool done = waitUntil([&] { return finished; }, std::chrono::seconds(30));
        QObject::disconnect(connection);
        // A failed load also ends with the signal, so the slot's name decides whether an effect is
        // there. That works because these tests load only into empty slots; an effect already in
        // the slot would give a name too. Clearing needs the signal alone.
        return done && (uri.isEmpty() || !engine.loadedEffectName(slot).isEmpty());
    }
};

} // namespace

TEST(VeskStudioAudioEngineTest, SixFilesPlayBackToBackWithoutAGap)
{
    EngineFixture f;
    const QStringList stereo{"-ar", "44100", "-ac", "2"};
    // The mix covers the joins that are hard to get right: a file that must be resampled, a mono
    // file, and one of 0.01 s, which is just 441 frames.
    const QStringList paths{
        lavfiFile(f.folder, "a.flac", "sine=f=440:d=0.7", stereo),
        lavfiFile(f.folder, "b48.flac", "sine=f=1000:d=0.5", {"-ar", "48000", "-ac", "2"}),
        lavfiFile(f.folder, "c.flac", "sine=f=660:d=0.4", stereo),
        lavfiFile(f.folder, "mono.flac", "sine=f=550:d=0.3", {"-ar", "44100", "-ac", "1"}),
        lavfiFile(f.folder, "short.flac", "sine=f=880:d=0.01", stereo),
        lavfiFile(f.folder, "f.flac", "sine=f=330:d=0.6", stereo),
    };
    ASSERT_TRUE(f.load(paths));
    // Only the first four of the six files are in the prebuffer window after the load; the other
    // two enter it while the queue plays.
    EXPECT_EQ(f.engine.statusMessage(), "Rolling prebuffer ready • 4/6 file window");
    EXPECT_EQ(f.engine.queuePaths(), paths);
    EXPECT_NEAR(f.engine.duration(), 0.7 + 0.5 + 0.4 + 0.3 + 0.01 + 0.6, 1e-3);
    f.engine.play();
    ASSERT_TRUE(waitUntil([&] { return f.engine.statusMessage() == "Studio queue finished"; }, std::chrono::seconds(30)));
    EXPECT_FALSE(f.engine.isPlaying());
    EXPECT_EQ(f.engine.currentQueueIndex(), 5);
    EXPECT_DOUBLE_EQ(f.engine.progress(), f.engine.duration());
    f.engine.shutdown();

    std::vector<float> expected;
    std::vector<size_t> boundaries;
    for (const QString& path : paths) {
        // Only this file differs from the 44.1 kHz of the rest, so its reference is resampled by
        // ffmpeg with soxr. The others are compared at their own rate.
        const bool other = path.endsWith("b48.flac");
        const auto decoded = other ? ffmpegDecode(path, {"-af", "aresample=resampler=soxr:precision=28", "-ar", "44100"})
                                   : ffmpegDecode(path);
        expected.insert(expected.end(), decoded.begin(), decoded.end());
        // Boundaries count interleaved samples, not frames: the 0.7 s file has 30870 frames, so
        // the first boundary is 61740.
        boundaries.push_back(expected.size());
    }
    const std::vector<float> captured = readCapture(f.capture);
    // Equal size already rules out added silence or lost samples at the joins. It is fatal because
    // the loop below reads both buffers up to the same offsets.
    ASSERT_EQ(captured.size(), expected.size());
    size_t from = 0;
    for (size_t i = 0; i < size_t(paths.size()); ++i) {
        SCOPED_TRACE(paths[qsizetype(i)].toStdString());
        const size_t to = boundaries[i];
        // Comparing file by file names the one that fails and lets only the resampled file have
        // the wider tolerance, since its samples are computed values and not copies.
        EXPECT_LE(maxDifference(captured.data() + from, expected.data() + from, to - from),
            paths[qsizetype(i)].endsWith("b48.flac") ? 1e-4f : 1e-6f);
        from = to;
    }
}

TEST(VeskStudioAudioEngineTest, UnreadableFilesAreSkippedAndCounted)
{
    EngineFixture f;
    // The pair 7999 and 8000 Hz pins the lowest accepted rate from both sides; 129 channels is
    // refused although its rate is allowed.
    writeSilentWav(f.folder + "/rate7999.wav", 2, 7'999, 800);
    writeSilentWav(f.folder + "/rate8000.wav", 2, 8'000, 800);
    writeSilentWav(f.folder + "/c129.wav", 129, 8'000, 80);
    QFile text(f.folder + "/notes.flac");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    text.close();
    ASSERT_TRUE(f.load({f.folder + "/rate7999.wav", f.folder + "/missing.flac", f.folder, f.folder + "/rate8000.wav",
        f.folder + "/c129.wav", f.folder + "/notes.flac", "https://example.org/a.flac"}));
    // Seven paths go in and one is kept, yet the count says three. The remaining three are dropped
    // without being counted as unreadable.
    EXPECT_EQ(f.engine.statusMessage(), "Rolling prebuffer ready • 1/1 file window • 3 unreadable skipped");
    EXPECT_EQ(f.engine.queuePaths(), QStringList{f.folder + "/rate8000.wav"});

    // An empty load still reports that it finished, and it replaces the earlier queue instead of
    // leaving it in place.
    ASSERT_TRUE(f.load({}));
    EXPECT_TRUE(f.engine.statusMessage().startsWith("PCM queue failed: "));
    EXPECT_TRUE(f.engine.queuePaths().isEmpty());
    f.engine.shutdown();
}

TEST(VeskStudioAudioEngineTest, SeeksMapQueueTimeToAFileAndAnOffset)
{
    EngineFixture f;
    const QStringList stereo{"-ar", "44100", "-ac", "2"};
    ASSERT_TRUE(f.load({lavfiFile(f.folder, "a.flac", "sine=d=1", stereo), lavfiFile(f.folder, "b.flac", "sine=d=2", stereo)}));
    struct Case {
        double seconds;
        qint64 index;
        double offset;
    };
    // The files last 1 s and 2 s. A time on a boundary belongs to the next file, so 1.0 is file 1
    // at 0. Within the queue the earlier lengths are subtracted: 2.5 - 1 = 1.5. Negative times and
    // NaN go to the start, and 99 is held at the end of the last file, offset 2.
    const Case cases[] = {{0, 0, 0}, {-4, 0, 0}, {NAN, 0, 0}, {0.5, 0, 0.5}, {1.0, 1, 0}, {2.5, 1, 1.5}, {99, 1, 2}};
    for (const Case& c : cases) {
        const auto [index, offset] = f.engine.queuePosition(c.seconds);
        EXPECT_EQ(index, c.index) << c.seconds;
        EXPECT_NEAR(offset, c.offset, 1e-9) << c.seconds;
    }
    f.engine.seek(1.0);
    EXPECT_EQ(f.engine.currentQueueIndex(), 1);
    EXPECT_FALSE(f.engine.isPlaying());
    EXPECT_TRUE(f.engine.isScheduleArmed());
    // Seeking past the end completes playback with its own status text, different from the "Studio
    // queue finished" that follows playing to the end. A wait for one is not satisfied by the
    // other.
    f.engine.seek(99);
    EXPECT_EQ(f.engine.statusMessage(), "Studio playback complete");
    EXPECT_EQ(f.engine.currentQueueIndex(), 1);
    EXPECT_DOUBLE_EQ(f.engine.progress(), f.engine.duration());
    f.engine.shutdown();
    EXPECT_EQ(f.engine.statusMessage(), "Studio engine stopped");
    // A second shutdown must be harmless, and the queue stays empty after it.
    f.engine.shutdown();
    EXPECT_TRUE(f.engine.queuePaths().isEmpty());
}

TEST(VeskStudioAudioEngineTest, MetersRunOnlyWhileTheStudioTabIsOnScreen)
{
    EngineFixture f;
    // An hour of audio keeps the queue from finishing during the meter checks, and the 8 kHz rate
    // keeps the file small.
    ASSERT_TRUE(f.load({lavfiFile(f.folder, "long.flac", "sine=f=440:d=3600:r=8000", {"-ac", "2"})}));
    f.engine.setDirectPCMRequest(true, "hw:CARD=X,DEV=0");
    EXPECT_TRUE(f.engine.signalPath().directPath);
    EXPECT_EQ(f.engine.signalPath().sampleRate, 8000);
    EXPECT_EQ(f.engine.signalPath().bitDepth, 16);
    auto configuration = f.engine.srcConfiguration();
    // Conversion counts as active only when the target is more than 0.5 Hz from the source rate:
    // 8000.5 is still treated as 8000, while 8000.6 switches it on and so ends the direct path.
    configuration.targetSampleRate = 8000.5;
    f.engine.setSrcConfiguration(configuration);
    EXPECT_FALSE(f.engine.signalPath().srcActive);
    configuration.targetSampleRate = 8000.6;
    f.engine.setSrcConfiguration(configuration);
    EXPECT_TRUE(f.engine.signalPath().srcActive);
    EXPECT_FALSE(f.engine.signalPath().directPath);

    f.engine.play();
    // The update loop needs both a visible suite and tab 2 selected. The telemetry update is
    // called by hand after each change, before the loop state is checked.
    f.engine.setSuiteVisibleCount(1);
    f.engine.setSuiteSelectedTab(2);
    f.engine.updateStudioTelemetry();
    EXPECT_TRUE(f.engine.isUpdateLoopRunning());
    ASSERT_TRUE(waitUntil([&] { return f.engine.signalPath().inputLeft.peak > 0.05f; }));
    // No slot holds an effect, so the level after the effects must equal the level at the input.
    EXPECT_EQ(f.engine.signalPath().postEffectsLeft, f.engine.signalPath().inputLeft);
    f.engine.setSuiteSelectedTab(1);
    f.engine.updateStudioTelemetry();
    EXPECT_FALSE(f.engine.isUpdateLoopRunning());
    // Leaving the tab also resets the levels to their default, so no old reading remains on
    // display.
    EXPECT_EQ(f.engine.signalPath().inputLeft, tap::StageLevel{});
    f.engine.shutdown();
}

TEST(VeskStudioAudioEngineTest, AnEffectInASlotSoundsAsTheReferenceHostMakesIt)
{
    struct Case {
        const char* uri;
        const char* symbol; // a control set away from its default, with ffmpeg's name for it
        float value;
    };
    const Case cases[] = {
        {"http://drobilla.net/plugins/mda/Overdrive", "drive", 0.7f},
        {"http://plugin.org.uk/swh-plugins/amp", "gain", -6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EngineFixture f;
        const QString source = lavfiFile(f.folder, "in.flac", "sine=f=220:d=0.5", {"-ar", "44100", "-ac", "2"});
        ASSERT_TRUE(f.load({source}));
        ASSERT_TRUE(f.select(0, c.uri)) << f.engine.statusMessage().toStdString();
        EXPECT_FALSE(f.engine.loadedEffectName(0).isEmpty());
        // Set before play, so the first captured frame already has the value, as it has in ffmpeg,
        // where the control is given with the filter.
        ASSERT_TRUE(f.engine.setEffectControl(0, c.symbol, c.value));
        EXPECT_EQ(f.engine.signalPath().audioUnitsActive, 1);
        f.engine.play();
        ASSERT_TRUE(waitUntil([&] { return f.engine.statusMessage() == "Studio queue finished"; }));
        f.engine.shutdown();
        // Colons separate options in an ffmpeg filter, so those in the URI must be escaped. The
        // string is unescaped twice, once for the filter graph and once for the options, so the
        // C++ literal yields two backslashes before each colon. The control part becomes, for
        // example, c=gain=-6.
        const auto expected = ffmpegDecode(source,
            {"-af", QString("lv2=p=%1:c=%2=%3")
                        .arg(QString(c.uri).replace(":", "\\\\:"), c.symbol)
                        .arg(double(c.value))});
        const auto captured = readCapture(f.capture);
        ASSERT_EQ(captured.size(), expected.size());
        EXPECT_LE(maxDifference(captured.data(), expected.data(), expected.size()), 1e-5f);
    }
}

TEST(VeskStudioAudioEngineTest, ABypassedEffectPassesTheInputUnchanged)
{
    EngineFixture f;
    const QString source = lavfiFile(f.folder, "in.flac", "sine=f=220:d=0.3", {"-ar", "44100", "-ac", "2"});
    ASSERT_TRUE(f.load({source}));
    ASSERT_TRUE(f.select(1, "http://drobilla.net/plugins/mda/Overdrive"));
    // A bypassed effect stays loaded but is not counted as active, so the count is 0 here, where
    // the test above expects 1 for a loaded effect in use.
    f.engine.setBypass(1, true);
    EXPECT_EQ(f.engine.signalPath().audioUnitsActive, 0);
    // A plug-in that cannot be made leaves the slot as it was.
    EXPECT_FALSE(f.select(2, "http://example.org/not-installed"));
    EXPECT_EQ(f.engine.statusMessage(),
        "LV2 plug-in failed: The LV2 plug-in “http://example.org/not-installed” is not installed.");
    f.engine.play();
    ASSERT_TRUE(waitUntil([&] { return f.engine.statusMessage() == "Studio queue finished"; }));
    f.engine.shutdown();
    const auto expected = ffmpegDecode(source);
    const auto captured = readCapture(f.capture);
    ASSERT_EQ(captured.size(), expected.size());
    // No tolerance is needed: the source is already at the output rate and a bypassed slot does no
    // arithmetic, so the samples must be identical.
    EXPECT_EQ(maxDifference(captured.data(), expected.data(), expected.size()), 0.0f);
}

TEST(VeskStudioAudioEngineTest, AFileGoneSinceTheLoadIsSkippedAndTheNextPlaysInItsPlace)
{
    EngineFixture f;
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << lavfiFile(f.folder, QString("%1.flac").arg(i), "sine=d=0.2", {"-ar", "44100", "-ac", "2"});
    ASSERT_TRUE(f.load(paths));
    QStringList statuses;
    // Statuses are recorded as they change because the skip message is replaced by later ones; the
    // final status alone would not show it.
    QObject::connect(&f.engine, &VeskStudioAudioEngine::statusMessageChanged,
        [&] { statuses << f.engine.statusMessage(); });
    QList<qint64> indexes;
    QObject::connect(&f.engine, &VeskStudioAudioEngine::currentQueueIndexChanged,
        [&] { indexes << f.engine.currentQueueIndex(); });
    // Beyond the window of four: opened only when its turn comes.
    ASSERT_TRUE(QFile::remove(paths[4]));
    f.engine.play();
    ASSERT_TRUE(waitUntil([&] { return f.engine.statusMessage() == "Studio queue finished"; }));
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
        [](const QString& status) { return status.startsWith("Skipped 4.flac: "); }));
    // The last index is still 5, so the skipped file keeps its place in the numbering and the
    // files after it do not move up.
    EXPECT_EQ(f.engine.currentQueueIndex(), 5);
    // The position never points into the skipped file.
    EXPECT_FALSE(indexes.contains(4)) << indexes.size();
    f.engine.shutdown();
    // Five files of 0.2 s remain, each 8820 frames at 44.1 kHz, times two channels: 88200 samples.
    // Silence in place of the missing file would make this larger.
    EXPECT_EQ(readCapture(f.capture).size(), size_t(5 * 8820) * 2);
}

namespace {

// Overwrites the 32-bit little-endian value at `offset` of a file.
void patchUInt32(const QString& path, qint64 offset, uint32_t value)
{
    // ReadWrite keeps the existing contents; WriteOnly would empty the file before the patch. A
    // failed assertion leaves only this helper, and the calling test goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    // Built by shifts, so the low byte comes first on any host: 0xFFFFFFC0 is written as C0 FF FF
    // FF.
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    ASSERT_EQ(file.write(bytes, 4), 4);
}

} // namespace

// Files that lie about themselves are played for what they hold or skipped
// and counted; either way the queue plays to its end.
TEST(VeskStudioAudioEngineTest, BadQueueFilesAreCountedAndTheQueueStillFinishes)
{
    EngineFixture f;
    const QStringList stereo{"-ar", "44100", "-ac", "2"};
    const QString first = lavfiFile(f.folder, "first.flac", "sine=f=440:d=0.3", stereo);
    // Cut in the middle of its audio: its stated length is twice what it holds.
    const QString truncated = lavfiFile(f.folder, "truncated.flac", "sine=f=550:d=2", stereo);
    {
        // FLAC states its length in the header at the front, so the cut leaves that statement
        // intact while half the file's bytes are gone.
        QFile file(truncated);
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    // A data chunk that claims 4 GiB where 0.2 s are.
    const QString huge = f.folder + "/huge.wav";
    writeSilentWav(huge, 2, 44'100, 8'820);
    // In a plain 44-byte WAV header the RIFF size is at offset 4 and the data chunk's size at
    // offset 40. Both are raised, so the outer size does not contradict the data size.
    patchUInt32(huge, 4, 0xFFFFFFF0u);
    patchUInt32(huge, 40, 0xFFFFFFC0u);
    const QString last = lavfiFile(f.folder, "last.flac", "sine=f=660:d=0.3", stereo);
    QFile text(f.folder + "/notes.flac");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The text starts with the FLAC marker, so a check of the first four bytes alone would let it
    // through.
    text.write("fLaC but not really");
    text.close();

    ASSERT_TRUE(f.load({first, truncated, huge, f.folder + "/notes.flac", last}));
    EXPECT_EQ(f.engine.statusMessage(), "Rolling prebuffer ready • 4/4 file window • 1 unreadable skipped");
    // The stated lengths count, but never a claim beyond the file's end.
    EXPECT_NEAR(f.engine.duration(), 0.3 + 2 + 0.2 + 0.3, 1e-3);
    f.engine.play();
    ASSERT_TRUE(waitUntil([&] { return f.engine.statusMessage() == "Studio queue finished"; }, std::chrono::seconds(30)));
    EXPECT_EQ(f.engine.currentQueueIndex(), 3);
    f.engine.shutdown();
    // What survives of the truncated file depends on where the cut fell, so the expected size is
    // taken from what ffmpeg can decode and not from the stated lengths.
    size_t expected = 0;
    for (const QString& path : {first, truncated, huge, last})
        expected += ffmpegDecode(path).size();
    EXPECT_EQ(readCapture(f.capture).size(), expected);
}

TEST(VeskStudioAudioEngineTest, AFinishedQueuePlaysAgainFromTheStart)
{
    EngineFixture f;
    const QStringList stereo{"-ar", "44100", "-ac", "2"};
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << lavfiFile(f.folder, QString("%1.flac").arg(i), QString("sine=f=%1:d=0.2").arg(300 + 100 * i), stereo);
    ASSERT_TRUE(f.load(paths));
    EXPECT_EQ(f.engine.statusMessage(), "Rolling prebuffer ready • 3/3 file window");
    // The queue is not loaded again between the runs: the second play starts from the finished
    // state, with the position at the end and nothing armed, and must go back to the first file
    // itself.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        f.engine.play();
        EXPECT_TRUE(f.engine.isPlaying());
        ASSERT_TRUE(waitUntil([&] { return f.engine.statusMessage() == "Studio queue finished"; }));
        EXPECT_FALSE(f.engine.isPlaying());
        EXPECT_FALSE(f.engine.isScheduleArmed());
        EXPECT_DOUBLE_EQ(f.engine.progress(), f.engine.duration());
        EXPECT_EQ(f.engine.currentQueueIndex(), 2);
    }
    f.engine.shutdown();
    std::vector<float> once;
    for (const QString& path : paths) {
        const auto decoded = ffmpegDecode(path);
        once.insert(once.end(), decoded.begin(), decoded.end());
    }
    const std::vector<float> captured = readCapture(f.capture);
    // Both runs go into the same capture one after the other. One run is 3 × 8820 frames × 2
    // channels = 52920 samples, so the whole is 105840, with no silence between the runs.
    ASSERT_EQ(captured.size(), 2 * once.size());
    EXPECT_EQ(maxDifference(captured.data(), once.data(), once.size()), 0.0f);
    EXPECT_EQ(maxDifference(captured.data() + once.size(), once.data(), once.size()), 0.0f);
}

// The transport keeps the playing state the user left it in: a seek while
// paused stays paused, one while playing plays on, stop re-arms at the start.
TEST(VeskStudioAudioEngineTest, TransportKeepsThePlayingStateAcrossSeekPauseAndStop)
{
    EngineFixture f;
    // With nothing loaded, play and pause have no effect, and the first status text stays.
    f.engine.play();
    f.engine.pause();
    EXPECT_FALSE(f.engine.isPlaying());
    EXPECT_EQ(f.engine.statusMessage(), "Studio engine ready");

    const QStringList mono{"-ar", "8000", "-ac", "1"};
    ASSERT_TRUE(f.load({lavfiFile(f.folder, "long.flac", "sine=f=440:d=3600", mono),
        lavfiFile(f.folder, "short.flac", "sine=f=220:d=1", mono)}));
    f.engine.seek(1800);
    EXPECT_FALSE(f.engine.isPlaying());
    EXPECT_TRUE(f.engine.isScheduleArmed());
    EXPECT_DOUBLE_EQ(f.engine.progress(), 1800);

    f.engine.play();
    EXPECT_TRUE(f.engine.isPlaying());
    EXPECT_EQ(f.engine.statusMessage(), "Studio playback active");
    f.engine.pause();
    EXPECT_FALSE(f.engine.isPlaying());
    // Playback may have moved on between play and pause, so only a range can be checked here;
    // after a seek while paused the position is exact.
    EXPECT_GE(f.engine.progress(), 1800);
    EXPECT_LT(f.engine.progress(), 3600);

    f.engine.seek(100);
    EXPECT_FALSE(f.engine.isPlaying());
    EXPECT_TRUE(f.engine.isScheduleArmed());
    EXPECT_DOUBLE_EQ(f.engine.progress(), 100);

    f.engine.play();
    f.engine.seek(3000.5);
    EXPECT_TRUE(f.engine.isPlaying());
    EXPECT_EQ(f.engine.currentQueueIndex(), 0);
    // The first file lasts 3600 s, so this is 0.25 s into the second one and checks that a seek
    // across files keeps playing.
    f.engine.seek(3600.25);
    EXPECT_TRUE(f.engine.isPlaying());
    EXPECT_EQ(f.engine.currentQueueIndex(), 1);

    // Unlike pause, stop gives up the position: back to file 0 at time 0, armed so that play can
    // start at once.
    f.engine.stop();
    EXPECT_FALSE(f.engine.isPlaying());
    EXPECT_TRUE(f.engine.isScheduleArmed());
    EXPECT_EQ(f.engine.progress(), 0);
    EXPECT_EQ(f.engine.currentQueueIndex(), 0);
    f.engine.play();
    EXPECT_TRUE(f.engine.isPlaying());
    f.engine.shutdown();
}

// Loading an effect never stops the output: the audio before the load plays
// untouched, the effect's output follows it without a gap or a repeat, and it
// is heard within 50 ms of output after the load returns.
TEST(VeskStudioAudioEngineTest, AnEffectLoadedWhilePlayingIsHeardWithoutStoppingTheOutput)
{
    EngineFixture f;
    constexpr int kRate = 44'100;
    const QString source = lavfiFile(f.folder, "in.flac", "sine=f=220:d=30", {"-ar", "44100", "-ac", "2"});
    ASSERT_TRUE(f.load({source}));
    // The plug-in list is read once per process, before anything plays.
    ASSERT_TRUE(f.select(2, "http://plugin.org.uk/swh-plugins/amp"));
    ASSERT_TRUE(f.select(2, {}));
    int playingChanges = 0;
    QObject::connect(&f.engine, &VeskStudioAudioEngine::isPlayingChanged, [&] { ++playingChanges; });
    f.engine.play();
    // Waiting for more than 4096 frames ensures that unprocessed audio has gone out before the
    // load, so the capture has a dry part to check.
    ASSERT_TRUE(waitUntil([&] { return f.engine.player().outputFramesWritten() > 4096; }));
    // The frame counts read before the load and after the control is set bracket the change: the
    // effect cannot be heard earlier than the first, and must be heard soon after the second.
    const int64_t before = f.engine.player().outputFramesWritten();
    ASSERT_TRUE(f.select(0, "http://plugin.org.uk/swh-plugins/amp"));
    ASSERT_TRUE(f.engine.setEffectControl(0, "gain", -6.0f));
    const int64_t after = f.engine.player().outputFramesWritten();
    EXPECT_TRUE(f.engine.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return f.engine.statusMessage() == "Studio queue finished"; }));
    EXPECT_EQ(playingChanges, 2); // on at play, off at the end only
    f.engine.shutdown();

    const auto expected = ffmpegDecode(source);
    const auto captured = readCapture(f.capture);
    ASSERT_EQ(captured.size(), expected.size());
    // The first frame the effect changed (none if the file ended first).
    size_t first = 0;
    // Exact comparison works because the empty slots leave samples untouched. The index counts
    // samples, so it is halved to get a frame. If nothing ever changed, it ends at the capture's
    // size and the upper bound below fails.
    while (first < captured.size() && captured[first] == expected[first])
        ++first;
    const auto firstFrame = int64_t(first / 2);
    EXPECT_GE(firstFrame, before);
    // kRate / 20 is 2205 frames, which is 50 ms at 44.1 kHz.
    EXPECT_LE(firstFrame, after + kRate / 20);
    // Decibels to a factor: 10^(-6/20) is about 0.501, so the effect halves the signal, near
    // enough.
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    float worst = 0;
    // Each sample is checked against the input at the same index, so a dropped or repeated block
    // would shift the sine and show up even though the total size is right.
    for (size_t i = size_t(firstFrame) * 2; i < captured.size(); ++i)
        worst = std::max(worst, std::fabs(captured[i] - expected[i] * gain));
    EXPECT_LE(worst, 1e-6f);
}

// Bypass switched off while playing: the output goes on, the unprocessed
// audio is followed by the effect's output without a gap or a repeat, and the
// switch is heard within 50 ms of output.
TEST(VeskStudioAudioEngineTest, BypassSwitchedOffWhilePlayingTakesEffectWithoutAGap)
{
    EngineFixture f;
    constexpr int kRate = 44'100;
    const QString source = lavfiFile(f.folder, "in.flac", "sine=f=220:d=30", {"-ar", "44100", "-ac", "2"});
    ASSERT_TRUE(f.load({source}));
    ASSERT_TRUE(f.select(0, "http://plugin.org.uk/swh-plugins/amp"));
    // The gain is set while the slot is being prepared, so switching the bypass is the only thing
    // that changes during playback.
    ASSERT_TRUE(f.engine.setEffectControl(0, "gain", -6.0f));
    f.engine.setBypass(0, true);
    f.engine.play();
    ASSERT_TRUE(waitUntil([&] { return f.engine.player().outputFramesWritten() > 4096; }));
    const int64_t before = f.engine.player().outputFramesWritten();
    // The switch is made directly, with no signal to wait for, so the two counts around it lie
    // close together and the bound is tight.
    f.engine.setBypass(0, false);
    const int64_t after = f.engine.player().outputFramesWritten();
    EXPECT_TRUE(f.engine.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return f.engine.statusMessage() == "Studio queue finished"; }));
    f.engine.shutdown();

    const auto expected = ffmpegDecode(source);
    const auto captured = readCapture(f.capture);
    ASSERT_EQ(captured.size(), expected.size());
    size_t first = 0;
    // While bypassed the capture equals the input exactly, so the first difference marks where the
    // effect came in.
    while (first < captured.size() && captured[first] == expected[first])
        ++first;
    const auto firstFrame = int64_t(first / 2);
    EXPECT_GE(firstFrame, before);
    EXPECT_LE(firstFrame, after + kRate / 20);
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    float worst = 0;
    for (size_t i = size_t(firstFrame) * 2; i < captured.size(); ++i)
        worst = std::max(worst, std::fabs(captured[i] - expected[i] * gain));
    EXPECT_LE(worst, 1e-6f);
}

// Only the newest load publishes: a probe overtaken by another load, or by
// shutdown, changes nothing when it finishes.
TEST(VeskStudioAudioEngineTest, AnOvertakenLoadNeverPublishes)
{
    EngineFixture f;
    const QStringList stereo{"-ar", "44100", "-ac", "2"};
    const QString a = lavfiFile(f.folder, "a.flac", "sine=d=0.2", stereo);
    const QString b = lavfiFile(f.folder, "b.flac", "sine=d=0.3", stereo);
    QStringList statuses;
    // Connected before the first load, so a status published by the overtaken load would be
    // recorded as well.
    QObject::connect(&f.engine, &VeskStudioAudioEngine::statusMessageChanged,
        [&] { statuses << f.engine.statusMessage(); });
    f.engine.loadQueue({a, a, a});
    ASSERT_TRUE(f.load({b}));
    EXPECT_EQ(f.engine.queuePaths(), QStringList{b});
    // Exactly one status proves that the first load published nothing, neither before nor after
    // the second; its three files would have read 3/3.
    EXPECT_EQ(statuses, QStringList{"Rolling prebuffer ready • 1/1 file window"});

    f.engine.loadQueue({a});
    f.engine.shutdown();
    // The condition never holds, so this spends the full half second, giving a late probe result
    // time to arrive before the checks.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(f.engine.queuePaths().isEmpty());
    EXPECT_EQ(f.engine.statusMessage(), "Studio engine stopped");
}
