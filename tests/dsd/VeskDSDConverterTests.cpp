/*
 * Tests the conversion of DSD to PCM and DoP files at three levels: the decimators alone, fed from
 * memory; the reader alone, on a file that shrinks under it; and the whole converter, from file to
 * file. Each test that needs files makes its own scratch folder, and several check what is left on
 * disk as well as the result. The sound quality is judged against FFmpeg, so that program has to
 * be installed.
 */
#include "DsdSignalAnalysis.h"

#include "dsd/VeskDSDConverter.h"
#include "dsd/VeskDSDParserError.h"
#include "dsd/VeskDSDPreviewDecimator.h"

#include "support/DffChunks.h"
#include "support/DsdTone.h"
#include "support/DsfBytes.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "support/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Unfinished output has a name starting with .vesk- in the destination's folder, so an empty list
// means that nothing was left behind. QDir::Hidden is needed because the leading dot hides the
// name.
QStringList stagingNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".vesk-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

VeskDSDFileInfo monoInfo(std::uint64_t samples)
{
    VeskDSDFileInfo info;
    info.format = QStringLiteral("DSF");
    info.channels = 1;
    info.sampleRate = 2'822'400;
    info.sampleCount = samples;
    info.isLSBFirst = true;
    return info;
}

// Feeds `bytes` (one channel) to a decimator as the reader would.
VeskStatus feed(VeskDSDDecimator& decimator, const std::vector<std::uint8_t>& bytes, int lastValidBits)
{
    VeskDSDByteFrames run;
    run.base = bytes.data();
    run.channelStride = 1;
    run.frameStride = 1;
    run.channels = 1;
    run.count = std::int64_t(bytes.size());
    run.lastFrameValidBits = lastValidBits;
    if (VeskStatus consumed = decimator.consume(run); !consumed)
        return consumed;
    // Comes after the last bytes, and is skipped when they were refused, so the first error is the
    // one returned.
    return decimator.finish();
}

QString dsfTone(const QString& folder, const char* name, std::vector<double> frequencies, double seconds)
{
    DsdTone tone;
    tone.frequencies = std::move(frequencies);
    // Goes up to whole blocks of 4096 bytes, and adds one even when the length already fits. At a
    // dsdRate of 2,822,400, 0.6 s is 1,693,440 bits, or 51 blocks and a part, so the tone gets 52
    // blocks: 1,703,936 bits.
    tone.bitsPerChannel = (qint64(tone.dsdRate * seconds) / 32768 + 1) * 32768;
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    EXPECT_TRUE(writeDsf(path, tone));
    return path;
}

} // namespace

// The factor is the DSD rate over the requested one, made a whole number: 2,822,400 / 200,000 is
// 14.1, which gives 14. For 22,050 the quotient is 128, but 16 is expected, as it is for zero,
// infinity and NaN.
TEST(VeskDSDConverterTest, FactorFollowsTheRequestedRate)
{
    struct Case {
        std::int64_t dsdRate;
        double requested;
        int factor;
    };
    const Case cases[] = {
        {2'822'400, 176'400, 16}, {5'644'800, 176'400, 32}, {2'822'400, 44'100, 64}, {2'822'400, 705'600, 8},
        {2'822'400, 22'050, 16}, {2'822'400, 0, 16}, {2'822'400, std::numeric_limits<double>::infinity(), 16},
        {2'822'400, std::numeric_limits<double>::quiet_NaN(), 16}, {2'822'400, 200'000, 14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskDSDDecimator::factorFor(c.dsdRate, c.requested), c.factor) << c.requested;
}

// Both qualities give one frame per group of `factor` samples and one for a
// shorter last group, handed on in blocks of 4096.
TEST(VeskDSDConverterTest, FramesAreCountedAndWrittenInBlocksOf4096)
{
    struct Case {
        std::uint64_t samples;
        std::vector<int> writes;
    };
    const Case cases[] = {
        {1000, {63}},                 // 62 full groups and a residual of 8 samples
        {12, {1}},                    // fewer samples than the factor
        {4096 * 16, {4096}},
        {4097 * 16, {4096, 1}},
    };
    for (const auto quality : {VeskDSDConversionQuality::preview, VeskDSDConversionQuality::playback}) {
        for (const Case& c : cases) {
            std::vector<int> writes;
            auto decimator = VeskDSDDecimator::make(quality, monoInfo(c.samples), 16, [&](const float* const*, int frames) {
                writes.push_back(frames);
                return VeskStatus{};
            });
            // Rounded up to whole bytes: 1000 samples take 125 bytes, and 12 take two, the last
            // with 4 valid bits. A remainder of zero means that the last byte is full, so it is
            // passed as 8.
            const std::vector<std::uint8_t> bytes(std::size_t((c.samples + 7) / 8), 0x55);
            ASSERT_TRUE(feed(*decimator, bytes, c.samples % 8 == 0 ? 8 : int(c.samples % 8)).ok());
            EXPECT_EQ(writes, c.writes) << c.samples << (quality == VeskDSDConversionQuality::playback ? " playback" : "");
        }
    }
}

// A stream of ones is the highest level there is, and one of zeros the lowest. The 400 bytes are
// 3200 samples, or 200 frames at a factor of 16, so the early frames, where the level is still
// rising, can be compared with the last, where it has settled.
TEST(VeskDSDConverterTest, PreviewOfConstantStreamsSettlesAtPlusOrMinus092)
{
    for (const std::uint8_t byte : {std::uint8_t(0xFF), std::uint8_t(0x00)}) {
        std::vector<float> out;
        VeskDSDPreviewDecimator decimator(monoInfo(16 * 200), 16, [&](const float* const* channels, int frames) {
            out.insert(out.end(), channels[0], channels[0] + frames);
            return VeskStatus{};
        });
        ASSERT_TRUE(feed(decimator, std::vector<std::uint8_t>(400, byte), 8).ok());
        const float sign = byte ? 1.0f : -1.0f;
        for (float sample : out)
            EXPECT_LE(std::abs(sample), 1.0f);
        EXPECT_NEAR(out.back(), sign * 0.92f, 1e-6);
        EXPECT_LT(std::abs(out[1]), std::abs(out[10]));
    }
}

// The request for 200,000 Hz becomes a factor of 14, so the file is at 201,600 Hz. Its 1000
// samples make 71 groups of 14 and a remainder of 6, which still gives a frame: 72 in all.
TEST(VeskDSDConverterTest, PcmFileAndReportFromASmallDsf)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-pcm"));
    DsfBytes file;
    file.audio = QByteArray(256, '\x69'); // 128 bytes per channel, 1000 samples used
    file.sampleCount = 1000;
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/s.dsf"), file.bytes()));
    VeskDSDConverter converter;
    // The test never creates sub, so the path has to be cleaned as text before it is used, and the
    // report must give the cleaned one.
    const auto report = converter.convertToPCM(folder + QStringLiteral("/s.dsf"),
        folder + QStringLiteral("/sub/../out.caf"), 200'000);
    ASSERT_TRUE(report.ok()) << report.error().message.toStdString();
    EXPECT_EQ(report->outputPath, folder + QStringLiteral("/out.caf"));
    EXPECT_EQ(report->sourceRate, 2'822'400);
    EXPECT_EQ(report->outputRate, 201'600);
    EXPECT_EQ(report->channels, 2);
    EXPECT_EQ(report->framesWritten, (1000 + 13) / 14);
    CafAudio audio;
    ASSERT_TRUE(readCaf(report->outputPath, audio));
    EXPECT_EQ(audio.sampleRate, 2'822'400.0 / 14);
    EXPECT_EQ(audio.channels.size(), 2u);
    EXPECT_EQ(audio.channels[0].size(), std::size_t(report->framesWritten));
    EXPECT_TRUE(stagingNames(folder).isEmpty());
}

// What the user exports gets the permissions any new file gets from the
// umask, not the owner-only ones of private files.
TEST(VeskDSDConverterTest, ExportsFollowTheUmask)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-mode"));
    DsfBytes file;
    file.audio = QByteArray(256, '\x69');
    file.sampleCount = 1000;
    const QString source = folder + QStringLiteral("/s.dsf");
    ASSERT_TRUE(writeWholeFile(source, file.bytes()));
    // A new file gets 0666 less the umask: 022 leaves 0644 and 027 leaves 0640.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}}) {
        SCOPED_TRACE(mask);
        VeskDSDConverter converter;
        // The umask belongs to the whole process, so it is put back before the first assertion,
        // which could leave the test early. The mask is part of the file names, in decimal (022 is
        // 18), so both rounds create new files and replace none.
        const mode_t previous = ::umask(mask);
        const auto pcm = converter.convertToPCM(source, folder + QStringLiteral("/pcm-%1.caf").arg(mask), 176'400);
        const auto dop = converter.exportDoP(source, folder + QStringLiteral("/dop-%1.wav").arg(mask));
        ::umask(previous);
        ASSERT_TRUE(pcm.ok() && dop.ok());
        for (const QString& output : {pcm->outputPath, dop->outputPath}) {
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, mode) << output.toStdString();
        }
    }
}

// The playback quality keeps the audio band: tones at 1, 10 and 20 kHz come
// out at the level they were modulated at, and the noise in the band is no
// worse than FFmpeg's decoder leaves on the same file.
TEST(VeskDSDConverterTest, PlaybackQualityIsFlatAndAsCleanAsFfmpeg)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-playback"));
    // 0.6 s is about 106,000 frames at 176,400 Hz, enough for the 20,000 skipped below and the
    // 65,536 of the spectrum. Each frequency belongs to one channel.
    const QString first = dsfTone(folder, "a.dsf", {1000, 10'000}, 0.6);
    const QString second = dsfTone(folder, "b.dsf", {20'000, 1000}, 0.6);
    VeskDSDConverter converter;
    for (const auto& [source, frequencies] : {std::pair{first, std::array{1000.0, 10'000.0}},
             std::pair{second, std::array{20'000.0, 1000.0}}}) {
        const QString out = source + QStringLiteral(".caf");
        const auto report = converter.convertToPCM(source, out, 176'400, VeskDSDConversionQuality::playback);
        ASSERT_TRUE(report.ok()) << report.error().message.toStdString();
        EXPECT_EQ(report->outputRate, 176'400);
        CafAudio audio;
        ASSERT_TRUE(readCaf(out, audio));
        for (std::size_t c = 0; c < 2; ++c) {
            // Measuring starts 20,000 frames in, about 0.11 s, which leaves out the filter's
            // start. Against a level of 0.5, a tolerance of 0.1 dB allows amplitudes from about
            // 0.494 to 0.506.
            const double gain = 20 * std::log10(toneAmplitude(audio.channels[c], 176'400, frequencies[c], 20'000, 60'000) / 0.5);
            EXPECT_NEAR(gain, 0.0, 0.1) << frequencies[c];
        }
    }

    const QString theirs = folder + QStringLiteral("/ffmpeg.f32");
    // -nostdin keeps ffmpeg from reading the test's own input. The resampling brings its output to
    // the rate of ours, so that both spectra have the same bins.
    ASSERT_EQ(runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
        QStringLiteral("error"), QStringLiteral("-i"), first, QStringLiteral("-af"), QStringLiteral("aresample=176400"),
        QStringLiteral("-f"), QStringLiteral("f32le"), theirs}), 0);
    CafAudio ours;
    // Written by the first round of the loop above, so this has to come after it.
    ASSERT_TRUE(readCaf(first + QStringLiteral(".caf"), ours));
    const double ourSinad = inBandSinadDb(ours.channels[0], 176'400, 1000, 20'000);
    const double theirSinad = inBandSinadDb(readRawFloats(theirs, 2)[0], 176'400, 1000, 20'000);
    EXPECT_GE(ourSinad, theirSinad - 0.5) << "ours " << ourSinad << " dB, FFmpeg's " << theirSinad << " dB";
}

TEST(VeskDSDConverterTest, RefusedBeforeWritingAnything)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-refused"));
    const QString source = folder + QStringLiteral("/s.dsf");
    ASSERT_TRUE(writeWholeFile(source, DsfBytes().bytes()));
    VeskDSDConverter converter;

    // This is the source under another spelling: comparing the two strings alone would let the
    // conversion write over its own input.
    const auto same = converter.convertToPCM(source, folder + QStringLiteral("/./s.dsf"), 176'400);
    ASSERT_FALSE(same.ok());
    EXPECT_TRUE(same.error().isFile(VeskFileErrorCode::fileWriteFileExists));
    const auto sameDoP = converter.exportDoP(source, source);
    ASSERT_FALSE(sameDoP.ok());
    EXPECT_TRUE(sameDoP.error().isFile(VeskFileErrorCode::fileWriteFileExists));

    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/real")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/link")));
    // A linked folder in the destination's path is refused too, and the folder behind it has to
    // stay empty.
    const auto linked = converter.convertToPCM(source, folder + QStringLiteral("/link/out.caf"), 176'400);
    ASSERT_FALSE(linked.ok());
    EXPECT_TRUE(linked.error().isFile(VeskFileErrorCode::fileWriteInvalidFileName));
    EXPECT_TRUE(QDir(folder + QStringLiteral("/real")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // Only s.dsf may be left. QDir::Files leaves out the folder and the link to it, while
    // QDir::Hidden brings in a forgotten staging file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(VeskDSDConverterTest, CancellingMidwayKeepsTheOldDestinationAndNoStagingFile)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-cancel"));
    DsfBytes file;
    file.blockSize = 4096;
    file.audio = QByteArray(2 * 4096 * 2500, '\x69'); // about 29 s of DSD64 stereo
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/s.dsf"), file.bytes()));
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/out.caf"), "old"));
    VeskDSDConverter converter;
    std::stop_source stop;
    std::optional<VeskResult<VeskDSDConversionReport>> result;
    std::thread worker([&] {
        result.emplace(converter.convertToPCM(folder + QStringLiteral("/s.dsf"), folder + QStringLiteral("/out.caf"),
            176'400, VeskDSDConversionQuality::preview, stop.get_token()));
    });
    // A staging file shows that the conversion has begun to write, and only then is the stop
    // requested. The deadline ends the wait if none shows up, for example when the conversion
    // fails at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stagingNames(folder).isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.request_stop();
    // Joined before any assertion, since leaving the test with a joinable thread would end the
    // program, and before the result is read, since the worker writes it.
    worker.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->error().isCancelled());
    EXPECT_TRUE(stagingNames(folder).isEmpty());
    QFile old(folder + QStringLiteral("/out.caf"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

// Each file is parsed whole and then cut to 100 bytes of audio, either before the reader opens it
// or after. The first must fail in the open, by the audio's bounds, and the second in a read.
TEST(VeskDSDConverterTest, FileCutShortAfterParsingFails)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-cut"));
    DsfBytes dsf;
    dsf.blockSize = 4096;
    dsf.audio = QByteArray(2 * 4096 * 4, '\x69');
    const QString dsfPath = folder + QStringLiteral("/s.dsf");
    const QString dffPath = folder + QStringLiteral("/s.dff");
    ASSERT_TRUE(writeWholeFile(dsfPath, dsf.bytes()));
    ASSERT_TRUE(writeWholeFile(dffPath, dffFile(QByteArray(2 * 3'000'000, '\x69'))));

    struct Case {
        QString path;
        bool cutBeforeOpening;
        const char* detail;
    };
    const Case cases[] = {
        {dsfPath, true, "audio data bounds"},
        {dsfPath, false, "truncated DSF audio"},
        {dffPath, false, "truncated DFF audio"},
    };
    for (const Case& c : cases) {
        // Kept to restore the file at the end of the round, because two cases share the DSF and
        // each has to parse it whole first.
        const QByteArray whole = [&] { QFile f(c.path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const auto info = VeskDSDFileInfo::parse(c.path);
        ASSERT_TRUE(info.ok());
        const auto budget = VeskDSDSampleBudget::forSampleCount(info->sampleCount);
        // ASSERT_EQ returns from the function it stands in, so a failure here leaves the lambda
        // and not the test.
        const auto cut = [&] { ASSERT_EQ(::truncate(QFile::encodeName(c.path).constData(), info->dataOffset + 100), 0); };
        if (c.cutBeforeOpening)
            cut();
        auto reader = VeskDSDReader::open(c.path, *info, *budget);
        VeskStatus status = reader.ok() ? VeskStatus{} : VeskStatus(reader.error());
        if (reader.ok()) {
            cut(); // the reader opened before the cut meets it during its reads
            while (status.ok()) {
                auto more = reader->readNext([](const VeskDSDByteFrames&) { return VeskStatus{}; });
                if (!more) { status = more.error(); break; }
                // False means the end of the audio. Reached without an error, it leaves the status
                // ok, and the assertion below then fails.
                if (!*more) break;
            }
        }
        ASSERT_FALSE(status.ok()) << c.detail;
        EXPECT_EQ(status.error().message, QStringLiteral("Malformed DSD file: %1.").arg(QLatin1String(c.detail)));

        VeskDSDConverter converter;
        // The file is still cut at this point, so both exports have to fail, and without leaving
        // an output or a staging file.
        EXPECT_FALSE(converter.convertToPCM(c.path, c.path + QStringLiteral(".caf"), 176'400).ok());
        EXPECT_FALSE(converter.exportDoP(c.path, c.path + QStringLiteral("-DoP.wav")).ok());
        EXPECT_TRUE(stagingNames(folder).isEmpty());
        EXPECT_FALSE(QFile::exists(c.path + QStringLiteral(".caf")));
        ASSERT_TRUE(writeWholeFile(c.path, whole));
    }
}

// A forged header may make one group of channel blocks 96 MiB: the reader
// takes each channel's block a stretch at a time, so memory stays small.
TEST(VeskDSDConverterTest, HugeChannelBlocksAreReadAStretchAtATime)
{
    const QString folder = makeScratchFolder(QStringLiteral("dsd-forged"));
    DsfBytes forged;
    forged.channelType = 7; // six channels
    forged.channels = 6;
    forged.blockSize = 16'777'216;
    // Without audio, bytes() gives the headers only, and truncate() below extends the file to the
    // 100,663,388 bytes they declare. The 80 samples are just 10 bytes per channel, but each
    // channel's block starts 16 MiB after the previous one.
    forged.audio.clear();
    const std::uint64_t audioBytes = 6ull * 16'777'216;
    forged.dataChunkSize = 12 + audioBytes;
    forged.totalSize = 28 + 52 + 12 + audioBytes;
    forged.sampleCount = 80;
    const QString path = folder + QStringLiteral("/forged.dsf");
    ASSERT_TRUE(writeWholeFile(path, forged.bytes()));
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(*forged.totalSize)), 0); // sparse zeros

    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    VeskDSDConverter converter;
    const auto report = converter.exportDoP(path, folder + QStringLiteral("/forged-DoP.wav"));
    ASSERT_TRUE(report.ok()) << report.error().message.toStdString();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the process's peak so far and never falls, so the difference is only what the
    // export adds to it. The limit is 64 MiB, less than the 96 MiB that a whole group would take.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes of peak memory added";
}
