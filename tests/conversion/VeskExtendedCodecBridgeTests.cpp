/*
 * Decodes a source to a CAF file through an external ffmpeg and checks the returned status
 * together with what is left on disk. Most tests replace ffmpeg by a small shell script, so that a
 * failure, endless output or a refusal to stop can be produced at will. The fixture supplies a
 * real WAV file and a destination whose folder does not exist yet, and its decode method writes
 * the script and runs the bridge on it. The last test uses the installed ffmpeg to check the real
 * command line.
 */
#include "conversion/VeskExtendedCodecBridge.h"

#include "core/VeskError.h"
#include "core/VeskMetadataWriterError.h"
#include "platform/process/VeskChildProcess.h"

#include "support/TestFiles.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vesk {
namespace {

using test::readWholeFile;
using test::writeWholeFile;

// A stand-in helper: a shell script that finds its output file (the last
// argument, after "file:") in `$out` and then runs `body`.
QString writeHelper(const QString& folder, const QString& name, const QString& body)
{
    const QString path = folder + QLatin1Char('/') + name;
    // The loop walks over the arguments and so ends with the last one; "file:/x/tone.caf" then
    // leaves /x/tone.caf in the variable. A body with a placeholder of its own must have it filled
    // in before it is passed here.
    writeWholeFile(path,
        QStringLiteral("#!/bin/sh\nout=\"\"; for a; do out=\"$a\"; done; out=\"${out#file:}\"\n%1\n").arg(body).toUtf8());
    // The bridge accepts only an executable file, so the owner's execute bit has to be added.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// One second of stereo at 44100 Hz, thus 44100 frames, which the last test counts. The extension
// and the codec arguments decide the format.
QString makeTone(const QString& path, const QStringList& codec = {})
{
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:duration=1:sample_rate=44100"), QStringLiteral("-ac"), QStringLiteral("2")};
    arguments += codec;
    arguments << path;
    EXPECT_EQ(test::runTool(QStringLiteral("ffmpeg"), arguments), 0);
    return path;
}

TEST(AppendKeepingTail, KeepsTheLastBytes)
{
    struct Case {
        QByteArray buffer, chunk;
        qsizetype limit;
        QByteArray expected;
    };
    // In the third row the chunk alone is longer than the limit, so nothing of the old buffer
    // remains. An empty chunk still shortens a buffer that is too long, and a limit of zero or
    // below empties it.
    const Case cases[] = {
        {"abc", "def", 10, "abcdef"},
        {"abc", "def", 4, "cdef"},
        {"abc", "defghij", 4, "ghij"},
        {"abcdefgh", "", 4, "efgh"},
        {"abc", "x", 0, ""},
        {"abc", "x", -1, ""},
    };
    for (const Case& c : cases) {
        QByteArray buffer = c.buffer;
        appendKeepingTail(buffer, c.chunk, c.limit);
        EXPECT_EQ(buffer, c.expected) << c.buffer.constData() << " + " << c.chunk.constData() << " / " << c.limit;
    }
}

class ExtendedCodecBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test::makeScratchFolder(QStringLiteral("codec"));
        source = makeTone(folder + QStringLiteral("/tone.wav"));
        // The "out" folder is not created here, so the bridge has to make it.
        destination = folder + QStringLiteral("/out/tone.caf");
    }

    // Each call overwrites the same script and reads the destination member at that moment, so a
    // test can change the destination between calls. The default token can never be stopped.
    VeskStatus decodeWith(const QString& body, std::stop_token stop = {})
    {
        const VeskExtendedCodecBridge bridge({writeHelper(folder, QStringLiteral("helper"), body)});
        return bridge.decodeToCAF(source, destination, stop);
    }

    QString folder, source, destination;
};

TEST_F(ExtendedCodecBridgeTest, WithoutAHelperEveryDecodeFailsAtOnce)
{
    // One path does not exist, and the other exists but is not an executable file.
    const VeskExtendedCodecBridge bridge({folder + QStringLiteral("/none"), QStringLiteral("/dev/null")});
    EXPECT_FALSE(bridge.helperAvailable());
    // The source is missing as well, yet the message is about the helper, so the helper is checked
    // first.
    const VeskStatus status = bridge.decodeToCAF(folder + QStringLiteral("/missing.wv"), destination, {});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, QStringLiteral("Metadata writing is unavailable for FFmpeg helper not installed."));
}

TEST_F(ExtendedCodecBridgeTest, TakesTheFirstExecutableOnTheSearchPath)
{
    const QString plain = folder + QStringLiteral("/plain");
    writeWholeFile(plain, "#!/bin/sh\n");
    const QString first = writeHelper(folder, QStringLiteral("first"), {});
    const QString second = writeHelper(folder, QStringLiteral("second"), {});
    // The first two entries must be passed over: a plain file without the execute bit, and a
    // folder, whose execute bit means something else. Of the two scripts the earlier wins.
    EXPECT_EQ(VeskExtendedCodecBridge({plain, folder, first, second}).ffmpegPath(), first);
}

TEST_F(ExtendedCodecBridgeTest, HelperOutcomesBecomeTheirSentences)
{
    QByteArray noise(1048576, 'x');
    struct Case {
        const char* name;
        QString body;
        QString message;
    };
    // The last line of error text loses its outer spaces and gains a full stop. Without any text
    // the exit status is given instead. A zero status is not enough for success: a missing and an
    // empty output fail alike. The endless writer never exits by itself, so the bridge has to end
    // it.
    const Case cases[] = {
        {"error line", QStringLiteral("echo '  Invalid data found when processing input  ' >&2; exit 1"),
            QStringLiteral("Metadata export failed: Invalid data found when processing input.")},
        {"silent failure", QStringLiteral("exit 1"), QStringLiteral("Metadata export failed: FFmpeg exited with status 1.")},
        {"no output", QStringLiteral("exit 0"), QStringLiteral("Metadata export failed: FFmpeg produced no audio output.")},
        {"empty output", QStringLiteral(": > \"$out\"; exit 0"),
            QStringLiteral("Metadata export failed: FFmpeg produced no audio output.")},
        {"endless output", QStringLiteral("cat /dev/zero > \"$out\""),
            QStringLiteral("Metadata export failed: FFmpeg was stopped: it ran too long or wrote more than the source holds.")},
    };
    for (const Case& c : cases) {
        const VeskStatus status = decodeWith(c.body);
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().message, c.message) << c.name;
        // A failed decode leaves neither a destination nor a staging file, even where the script
        // had already written output.
        EXPECT_FALSE(QFileInfo::exists(destination)) << c.name;
        EXPECT_TRUE(test::hiddenStagingNames(folder + QStringLiteral("/out")).isEmpty()) << c.name;
    }
}

TEST_F(ExtendedCodecBridgeTest, KeepsOnlyTheTailOfALongErrorOutput)
{
    const VeskStatus status
        = decodeWith(QStringLiteral("head -c 1048576 /dev/zero | tr '\\0' x >&2; echo ' END' >&2; exit 1"));
    ASSERT_FALSE(status.ok());
    const QString prefix = QStringLiteral("Metadata export failed: ");
    ASSERT_TRUE(status.error().message.startsWith(prefix));
    // The last 262144 bytes, the final line feed trimmed, then the full stop.
    EXPECT_EQ(status.error().message.size(), prefix.size() + VeskChildProcess::kDiagnosticLimit - 1 + 1);
    // The space before END survives, as only the ends of the text are trimmed.
    EXPECT_TRUE(status.error().message.endsWith(QStringLiteral("x END.")));
}

TEST_F(ExtendedCodecBridgeTest, CommitsTheOutputOverAnExistingDestination)
{
    QDir().mkpath(folder + QStringLiteral("/out"));
    writeWholeFile(destination, "old");
    // An existing destination is replaced, not refused or numbered. printf adds no line feed, so
    // the bytes can be compared exactly.
    ASSERT_TRUE(decodeWith(QStringLiteral("printf decoded > \"$out\"")).ok());
    EXPECT_EQ(readWholeFile(destination), QByteArray("decoded"));
    EXPECT_TRUE(test::hiddenStagingNames(folder + QStringLiteral("/out")).isEmpty());

    // Two missing folder levels have to be created this time.
    destination = folder + QStringLiteral("/new/deeper/tone.caf");
    ASSERT_TRUE(decodeWith(QStringLiteral("printf decoded > \"$out\"")).ok());
    EXPECT_EQ(readWholeFile(destination), QByteArray("decoded"));
}

TEST_F(ExtendedCodecBridgeTest, RefusesBadSourcesAndDestinationsBeforeStartingTheHelper)
{
    const QString marker = folder + QStringLiteral("/started");
    // A helper that runs leaves the marker behind and would otherwise succeed, so a missing marker
    // proves that the refusal came before the start.
    const QString body = QStringLiteral("touch '%1'; printf decoded > \"$out\"").arg(marker);
    const QString empty = folder + QStringLiteral("/empty.wv");
    writeWholeFile(empty, {});
    const QString link = folder + QStringLiteral("/link.wav");
    QFile::link(source, link);
    const QString realFolder = folder + QStringLiteral("/real");
    QDir().mkpath(realFolder);
    QFile::link(realFolder, folder + QStringLiteral("/linked"));
    const QString hardLink = folder + QStringLiteral("/hard.caf");
    // A second name for the same file: comparing paths would not reveal that the destination is
    // the source.
    ASSERT_EQ(::link(source.toLocal8Bit().constData(), hardLink.toLocal8Bit().constData()), 0);

    struct Case {
        const char* name;
        QString source, destination;
        VeskFileErrorCode code;
    };
    // The first row spells the source's own path with an extra "./". In the last row the source is
    // good, and what is refused is a destination whose folder is a symbolic link.
    const Case cases[] = {
        {"same path", source, folder + QStringLiteral("/./tone.wav"), VeskFileErrorCode::fileWriteFileExists},
        {"hard link of the source", source, hardLink, VeskFileErrorCode::fileWriteFileExists},
        {"empty source", empty, destination, VeskFileErrorCode::fileReadNoSuchFile},
        {"linked source", link, destination, VeskFileErrorCode::fileReadNoSuchFile},
        {"missing source", folder + QStringLiteral("/missing.wv"), destination, VeskFileErrorCode::fileReadNoSuchFile},
        {"linked folder", source, folder + QStringLiteral("/linked/tone.caf"), VeskFileErrorCode::fileWriteInvalidFileName},
    };
    const VeskExtendedCodecBridge bridge({writeHelper(folder, QStringLiteral("helper"), body)});
    for (const Case& c : cases) {
        const VeskStatus status = bridge.decodeToCAF(c.source, c.destination, {});
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_TRUE(status.error().isFile(c.code)) << c.name << ": " << status.error().message.toStdString();
        // Other existing destinations are overwritten, so the message must say that this one is
        // the source.
        if (c.code == VeskFileErrorCode::fileWriteFileExists) {
            EXPECT_TRUE(status.error().message.contains(QStringLiteral("is the source itself"))) << c.name;
        }
        EXPECT_FALSE(QFileInfo::exists(marker)) << c.name;
    }
    // A WAV file starts with RIFF; the source must have survived the two attempts to write onto
    // it.
    EXPECT_EQ(readWholeFile(source).left(4), QByteArray("RIFF"));
}

TEST_F(ExtendedCodecBridgeTest, CancellingStopsAHelperThatIgnoresTheRequest)
{
    std::stop_source stop;
    // The decode blocks the test's own thread, so the stop has to come from another one, 300 ms
    // later.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    // The script ignores TERM and loops forever, so only a kill ends it. It writes some output
    // first, which must not reach the destination.
    const VeskStatus status = decodeWith(
        QStringLiteral("trap '' TERM; printf partial > \"$out\"; while :; do sleep 0.1; done"), stop.get_token());
    const auto elapsed = std::chrono::steady_clock::now() - started;
    canceller.join();
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isCancelled());
    // It was asked first and killed only after the grace.
    EXPECT_GE(elapsed, std::chrono::milliseconds(300) + VeskChildProcess::kKillDelay - std::chrono::milliseconds(200));
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(test::hiddenStagingNames(folder + QStringLiteral("/out")).isEmpty());

    std::stop_source early;
    // With a token stopped before the call, the helper must not be started at all.
    early.request_stop();
    const QString marker = folder + QStringLiteral("/started");
    EXPECT_TRUE(decodeWith(QStringLiteral("touch '%1'").arg(marker), early.get_token()).error().isCancelled());
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(ExtendedCodecBridgeTest, TheRealHelperDecodesWavPackButNotAListOfOtherFiles)
{
    const VeskExtendedCodecBridge bridge({QStringLiteral("/usr/bin/ffmpeg")});
    // This test needs ffmpeg installed at exactly this path and fails without it.
    ASSERT_TRUE(bridge.helperAvailable());
    const QString wavPack = makeTone(folder + QStringLiteral("/tone.wv"), {QStringLiteral("-c:a"), QStringLiteral("wavpack")});
    const VeskStatus status = bridge.decodeToCAF(wavPack, destination, {});
    ASSERT_TRUE(status.ok()) << status.error().message.toStdString();
    const QString probe = folder + QStringLiteral("/probe.txt");
    // The output goes into the probe file as plain key=value lines, which the checks below search.
    ASSERT_EQ(test::runTool(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                      QStringLiteral("stream=codec_name,sample_rate,channels,duration_ts"), QStringLiteral("-of"),
                      QStringLiteral("default=nw=1"), destination},
                  probe),
        0);
    const QString facts = QString::fromUtf8(readWholeFile(probe));
    // The CAF holds 32-bit float samples with the rate and channels of the source, and 44100
    // frames show that the full second was decoded.
    EXPECT_TRUE(facts.contains(QStringLiteral("codec_name=pcm_f32le"))) << facts.toStdString();
    EXPECT_TRUE(facts.contains(QStringLiteral("sample_rate=44100"))) << facts.toStdString();
    EXPECT_TRUE(facts.contains(QStringLiteral("channels=2"))) << facts.toStdString();
    EXPECT_TRUE(facts.contains(QStringLiteral("duration_ts=44100"))) << facts.toStdString();

    // A source that is really a concat list naming another file.
    const QString list = folder + QStringLiteral("/list.wv");
    // ffmpeg recognises such a list by its content and not by its extension. The file it names is
    // a good WAV, so a decode that followed the list would succeed; the failure shows that it was
    // not followed.
    writeWholeFile(list, QStringLiteral("ffconcat version 1.0\nfile '%1'\n").arg(source).toUtf8());
    const QString other = folder + QStringLiteral("/other.caf");
    EXPECT_FALSE(bridge.decodeToCAF(list, other, {}).ok());
    EXPECT_FALSE(QFileInfo::exists(other));
}

} // namespace
} // namespace vesk
