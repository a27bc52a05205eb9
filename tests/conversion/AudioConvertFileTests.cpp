// One file: the settings table, the names, refusals and every way a
// conversion can end without leaving a staging file or a partial output.

#include "ConversionTestFiles.h"

#include "conversion/AudioBatchConverter.h"
#include "core/VeskTaskContext.h"

#include "support/TestSupport.h"
#include "support/WavFiles.h"
#include "support/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;
using Kind = AudioConversionFormat::Kind;
using AudioBatchConverter::ConversionError;
using AudioBatchConverter::conversionErrorText;

namespace {

// A failed ASSERT returns from this helper only, and the calling test carries on. The bytes are
// flushed when the QFile closes at the end of the scope.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Makes a 16-bit stereo tone. It uses EXPECT because ASSERT needs a function returning void, so
// the path comes back even when the tone could not be made.
QString wavTone(const QString& folder, const QString& name, double seconds = 0.5, int rate = 44'100)
{
    const QString path = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(makeToneFile(path, rate, 2, seconds, {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}));
    return path;
}

AudioConversionOptions optionsFor(Kind kind, bool overwrite = false)
{
    return AudioConversionOptions{{kind}, 16, 256, overwrite};
}

} // namespace

TEST(AudioConversionSettings, normalisesDepthAndBitrateAndNamesTheKinds)
{
    struct DepthCase {
        int requested;
        int normalised;
    };
    // The pairs sit on the edges of each step: 16 stays, 17 is the first to become 24 and 25 the
    // first to become 32. Values below the range, even negative ones, give 16, and values above it
    // give 32.
    for (const DepthCase& c : {DepthCase{-5, 16}, {8, 16}, {16, 16}, {17, 24}, {20, 24}, {24, 24}, {25, 32}, {48, 32}}) {
        EXPECT_EQ(AudioBatchConverter::normalizedBitDepth(c.requested), c.normalised) << c.requested;
    }
    struct RateCase {
        int kbps;
        int64_t bitsPerSecond;
    };
    // The rate is held between 64 and 512 kbps and then multiplied by 1000, so 32 gives 64,000 and
    // 1000 gives 512,000.
    for (const RateCase& c : {RateCase{32, 64'000}, {64, 64'000}, {256, 256'000}, {512, 512'000}, {1000, 512'000}}) {
        EXPECT_EQ(AudioBatchConverter::normalizedBitRate(c.kbps), c.bitsPerSecond) << c.kbps;
    }

    // A depth of 20 must come out as 24, which shows that outputSettings normalises its arguments
    // itself and callers may pass raw settings.
    const AudioOutputSettings aiff = AudioBatchConverter::outputSettings(Kind::aiff, 20, 0, 48'000, 6);
    EXPECT_EQ(aiff.formatId, AudioOutputSettings::FormatId::linearPcm);
    EXPECT_EQ(aiff.linearPcmBitDepth, 24);
    EXPECT_TRUE(aiff.linearPcmIsBigEndian);
    EXPECT_FALSE(aiff.linearPcmIsFloat);
    EXPECT_EQ(aiff.sampleRate, 48'000);
    EXPECT_EQ(aiff.channels, 6);
    const AudioOutputSettings aac = AudioBatchConverter::outputSettings(Kind::aac, 24, 1000, 44'100, 2);
    EXPECT_EQ(aac.encoderBitRate, 512'000);
    EXPECT_EQ(aac.encoderAudioQuality, AudioOutputSettings::kHighEncoderQuality);
    // The hint is the normalised depth, 32 for a request of 48, although the finished FLAC file is
    // expected to hold 24 bits.
    EXPECT_EQ(AudioBatchConverter::outputSettings(Kind::flac, 48, 0, 44'100, 2).encoderBitDepthHint, 32);

    // Both tables are read by the index of kAllKinds, so a new or moved kind needs the same change
    // here; a longer list of kinds would read past their ends. ALAC and AAC share an extension,
    // which is why only the raw value leads back to a kind.
    const char* raw[] = {"wav", "aiff", "caf", "alac", "flac", "aac"};
    const char* extension[] = {"wav", "aiff", "caf", "m4a", "flac", "m4a"};
    for (size_t i = 0; i < AudioConversionFormat::kAllKinds.size(); ++i) {
        const Kind kind = AudioConversionFormat::kAllKinds[i];
        EXPECT_EQ(AudioConversionFormat::rawValue(kind), QLatin1String(raw[i]));
        EXPECT_EQ(AudioConversionFormat::kindFromRawValue(QLatin1String(raw[i])), kind);
        EXPECT_EQ(AudioConversionFormat::fileExtension(kind), QLatin1String(extension[i]));
    }
    EXPECT_FALSE(AudioConversionFormat::kindFromRawValue(QStringLiteral("mp3")));
    EXPECT_EQ(conversionErrorText(ConversionError::converterFailed),
        QStringLiteral("The audio converter stopped without completing the file."));
}

TEST(AudioConvertFile, neverWritesOverTheSourceOrAnExistingFileUnlessAsked)
{
    const QString folder = makeScratchFolder(QStringLiteral("convert-names"));
    const QString source = wavTone(folder, QStringLiteral("song.wav"));
    const QByteArray original = readWholeFile(source);

    // Onto itself, also spelled another way or through a hard link.
    const QString linked = folder + QStringLiteral("/linked.wav");
    // A hard link has a different path but the same inode, so comparing path strings, even cleaned
    // ones, would not recognise the source.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(linked).constData()), 0);
    for (const QString& destination : {source, folder + QStringLiteral("/./song.wav"), linked}) {
        // Overwriting is on here, so the refusal can only come from the destination being the
        // source itself, not from a file merely being in the way.
        VeskStatus self = AudioBatchConverter::convertFile(source, destination, optionsFor(Kind::wav, true));
        ASSERT_FALSE(self.ok()) << destination.toStdString();
        EXPECT_EQ(self.error().message, conversionErrorText(ConversionError::destinationExists));
    }
    EXPECT_EQ(readWholeFile(source), original);

    const QString existing = folder + QStringLiteral("/out.flac");
    writeBytes(existing, "keep");
    VeskStatus refused = AudioBatchConverter::convertFile(source, existing, optionsFor(Kind::flac));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, conversionErrorText(ConversionError::destinationExists));
    EXPECT_EQ(readWholeFile(existing), QByteArray("keep"));

    // The same call with overwriting on must succeed; the codec probe then shows that the old
    // content was really replaced.
    ASSERT_TRUE(AudioBatchConverter::convertFile(source, existing, optionsFor(Kind::flac, true)).ok());
    EXPECT_EQ(probeStream(existing).value(QStringLiteral("codec_name")).toString(), QStringLiteral("flac"));
    EXPECT_EQ(readWholeFile(source), original);
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
}

TEST(AudioConvertFile, theConvertedFileFollowsTheUmask)
{
    const QString folder = makeScratchFolder(QStringLiteral("convert-mode"));
    const QString source = wavTone(folder, QStringLiteral("song.wav"), 0.1);
    // A new file gets 0666 without the bits in the mask: 022 leaves 0644 and 027 leaves 0640. A
    // staging file created as 0600 and just renamed would fail both rows.
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}}) {
        SCOPED_TRACE(mask);
        const QString destination = folder + QStringLiteral("/out-%1.flac").arg(mask);
        // The umask belongs to the whole process, so it is put back right after the conversion,
        // before an ASSERT can leave the test.
        const mode_t previous = ::umask(mask);
        const VeskStatus converted = AudioBatchConverter::convertFile(source, destination, optionsFor(Kind::flac));
        ::umask(previous);
        ASSERT_TRUE(converted.ok());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(destination).constData(), &info), 0);
        // st_mode also holds the file type, which the mask of 0777 removes.
        EXPECT_EQ(info.st_mode & 0777, mode);
    }
}

TEST(AudioConvertFile, refusesAFolderThatIsALink)
{
    const QString folder = makeScratchFolder(QStringLiteral("convert-link"));
    const QString source = wavTone(folder, QStringLiteral("a.wav"));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real"), folder + QStringLiteral("/alias")));
    // The alias leads to a real, writable folder, so the refusal is about the link and not about a
    // missing target. The last check looks in the real folder, where a converter that followed the
    // link would have written.
    VeskStatus converted = AudioBatchConverter::convertFile(source, folder + QStringLiteral("/alias/a.flac"),
        optionsFor(Kind::flac));
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error().code, int(VeskFileErrorCode::fileWriteInvalidFileName));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/real/a.flac")));
}

TEST(AudioConvertFile, badSourcesFailQuicklyAndLeaveNothing)
{
    const QString folder = makeScratchFolder(QStringLiteral("convert-bad"));
    const QString good = wavTone(folder, QStringLiteral("good.wav"));
    const QByteArray goodBytes = readWholeFile(good);
    writeBytes(folder + QStringLiteral("/empty.wav"), {});
    writeBytes(folder + QStringLiteral("/text.wav"), QByteArray("this is not audio at all\n").repeated(200));
    // Thirty bytes are fewer than the 44 of the smallest usual WAV header, so the file starts like
    // a WAV but ends before any audio.
    writeBytes(folder + QStringLiteral("/truncated.wav"), goodBytes.left(30));
    // A complete file of 100 frames (129 channels of 2 bytes, 25,800 bytes in all), so that the
    // channel count is the only reason to refuse it.
    writeBytes(folder + QStringLiteral("/wide.wav"),
        wavBytes(WavSampleFormat::int16, 129, 44'100, QByteArray(129 * 2 * 100, '\0')));
    // Holds 1000 frames of 4 bytes, about 0.02 s, while the header claims almost 4 GiB of data.
    writeBytes(folder + QStringLiteral("/huge.wav"),
        wavBytes(WavSampleFormat::int16, 2, 44'100, QByteArray(4 * 1000, '\0'), 0xFFFFFF00u));
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a converter that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.wav")).constData(), 0600), 0);
    // The target is the good file, so this case fails only because the source is a symbolic link.
    ASSERT_TRUE(QFile::link(good, folder + QStringLiteral("/symlink.wav")));

    const QString invalidSource = conversionErrorText(ConversionError::invalidSourceFormat);
    struct Case {
        QString source;
        QString expectedMessage; // empty: any failure
    };
    // An exact message is required only where the file's own shape is at fault; the other rows may
    // fail at different stages. Reading /dev/zero to its end would never finish, so it has to be
    // turned away early.
    const std::vector<Case> cases{
        {folder + QStringLiteral("/empty.wav"), invalidSource},
        {folder + QStringLiteral("/wide.wav"), invalidSource},
        {folder + QStringLiteral("/text.wav"), {}},
        {folder + QStringLiteral("/truncated.wav"), {}},
        {folder + QStringLiteral("/pipe.wav"), {}},
        {folder + QStringLiteral("/symlink.wav"), {}},
        {folder + QStringLiteral("/missing.wav"), {}},
        {QStringLiteral("/dev/zero"), {}},
    };
    // Outputs get their own folder, so leftovers beside the destination and beside the sources can
    // be checked separately.
    const QString out = makeScratchFolder(QStringLiteral("convert-bad-out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QString destination = out + QLatin1Char('/') + QFileInfo(c.source).completeBaseName() + QStringLiteral(".m4a");
        VeskStatus converted = AudioBatchConverter::convertFile(c.source, destination, optionsFor(Kind::aac));
        ASSERT_FALSE(converted.ok());
        EXPECT_FALSE(converted.error().message.isEmpty());
        if (!c.expectedMessage.isEmpty()) {
            EXPECT_EQ(converted.error().message, c.expectedMessage);
        }
        EXPECT_FALSE(QFile::exists(destination));
    }

    // A header claiming hours over a few frames converts what is there.
    const QString huge = out + QStringLiteral("/huge.flac");
    VeskStatus claimed = AudioBatchConverter::convertFile(folder + QStringLiteral("/huge.wav"), huge, optionsFor(Kind::flac));
    // Refusing the file is accepted as well; if it converts, the output must have the length of
    // the real frames and not of the claim.
    if (claimed.ok()) {
        EXPECT_LT(probeDurationSeconds(huge), 1.0);
    }
    EXPECT_TRUE(stagingLeftovers(out).isEmpty());
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
}

TEST(AudioConvertFile, aFormatTheEncoderCannotMakeIsRefused)
{
    const QString folder = makeScratchFolder(QStringLiteral("convert-unsupported"));
    // AAC has no sampling rate above 96 kHz. The converter must report that 192 kHz can't be
    // encoded instead of quietly resampling.
    const QString source = wavTone(folder, QStringLiteral("high.wav"), 0.2, 192'000);
    VeskStatus converted = AudioBatchConverter::convertFile(source, folder + QStringLiteral("/high.m4a"),
        optionsFor(Kind::aac));
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error().message, conversionErrorText(ConversionError::invalidDestinationFormat));
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/high.m4a")));
}

TEST(AudioConvertFile, cancellingMidFileRemovesTheStagingFile)
{
    const QString folder = makeScratchFolder(QStringLiteral("convert-cancel"));
    // Four minutes of audio, about 42 MB, leave time to cancel while the conversion is still
    // running.
    const QString source = wavTone(folder, QStringLiteral("long.wav"), 240);
    const QString destination = folder + QStringLiteral("/out/long.flac");
    std::stop_source stop;
    VeskStatus result;
    std::thread worker([&] {
        // convertFile takes no stop token; the scope makes the token current for the work done
        // inside it, so it has to be opened on the worker thread before the call.
        VeskTaskContext::Scope scope(stop.get_token());
        result = AudioBatchConverter::convertFile(source, destination, optionsFor(Kind::flac));
    });
    // Cancel once the staging file has something in it.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList staged = stagingLeftovers(folder + QStringLiteral("/out"));
        return !staged.isEmpty() && QFileInfo(staged.first()).size() > 100'000;
    }, std::chrono::seconds(60)));
    stop.request_stop();
    // The worker writes result without a lock, so it may be read only after the join.
    worker.join();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
}

// A write that cannot complete (a file-size limit gives EFBIG, as a full
// disk gives ENOSPC) fails with the system's reason and leaves nothing.
TEST(AudioConvertFile, aWriteThatCannotCompleteLeavesNoPartialFile)
{
    const QString folder = makeScratchFolder(QStringLiteral("convert-efbig"));
    // The tone is made before the limit is set, since at about 880 KB it would itself exceed the
    // 200,000 bytes allowed.
    const QString source = wavTone(folder, QStringLiteral("tone.wav"), 5);
    struct rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write returns EFBIG and
    // the converter gets to handle it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = original;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again. Five seconds of 24-bit stereo need about 1.3 MB, so the write fails part
    // way through.
    limited.rlim_cur = 200'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    VeskStatus converted = AudioBatchConverter::convertFile(source, folder + QStringLiteral("/tone.caf"),
        AudioConversionOptions{{Kind::caf}, 24, 256, false});
    ::setrlimit(RLIMIT_FSIZE, &original);
    // Limit and handler are both restored before the first ASSERT on the result, so a failure here
    // can't affect later tests in the same process.
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_FALSE(converted.ok());
    EXPECT_TRUE(converted.error().isPosix(EFBIG)) << converted.error().message.toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/tone.caf")));
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
}

namespace {
// Each variable hands the child its folder and also marks the process as a child: the child tests
// skip themselves when it is unset.
constexpr const char* kKillFolderVariable = "VESK_CONVERSION_KILL_FOLDER";
constexpr const char* kFullDiskFolderVariable = "VESK_CONVERSION_FULL_DISK_FOLDER";
// Lets the parent tell a refused mount, which is a reason to skip, from failed assertions, for
// which GoogleTest's run returns 1.
constexpr int kCannotMountExitCode = 77;

// Starts this same test program again, filtered to one test, and returns without waiting for it.
// The caller owns the QProcess. A wrapper goes in front of the program, so the command becomes
// wrapper, its arguments, the test program, the filter.
QProcess* startChild(const QString& testName, const char* variable, const QString& folder, const QStringList& wrapper = {})
{
    auto* child = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), folder);
    environment.insert(QStringLiteral("TMPDIR"), makeScratchFolder(QStringLiteral("child-home")));
    child->setProcessEnvironment(environment);
    // Merging the channels puts the wrapper's error messages into the output that the parent
    // reads.
    child->setProcessChannelMode(QProcess::MergedChannels);
    const QStringList arguments{QStringLiteral("--gtest_filter=") + testName};
    if (wrapper.isEmpty())
        child->start(QCoreApplication::applicationFilePath(), arguments);
    else
        child->start(wrapper.first(), wrapper.mid(1) + QStringList{QCoreApplication::applicationFilePath()} + arguments);
    return child;
}
} // namespace

// The child: converts a long file until it is killed.
TEST(AudioConvertFileChild, convertsUntilKilled)
{
    const QString folder = qEnvironmentVariable(kKillFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of aKilledConversionLeavesNoDestination";
    (void)AudioBatchConverter::convertFile(folder + QStringLiteral("/long.wav"), folder + QStringLiteral("/long.flac"),
        optionsFor(Kind::flac));
}

TEST(AudioConvertFile, aKilledConversionLeavesNoDestination)
{
    const QString folder = makeScratchFolder(QStringLiteral("convert-kill"));
    // The child expects the source under exactly this name, and it must be complete before the
    // child starts.
    wavTone(folder, QStringLiteral("long.wav"), 240);
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("AudioConvertFileChild.convertsUntilKilled"),
        kKillFolderVariable, folder));
    ASSERT_TRUE(child->waitForStarted());
    // Waiting for more than 100,000 staged bytes makes sure that the kill lands during the writing
    // and not before it.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList staged = stagingLeftovers(folder);
        return !staged.isEmpty() && QFileInfo(staged.first()).size() > 100'000;
    }, std::chrono::seconds(60)));
    ::kill(pid_t(child->processId()), SIGKILL);
    // SIGKILL can't be caught, so the child has no chance to clean up. The test can pass only if
    // the destination's name appears after the data is complete. Waiting for the exit makes sure
    // nothing is still being written when the folder is checked.
    ASSERT_TRUE(child->waitForFinished(30'000));
    // Only the hidden staging file may remain; never a partial destination.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/long.flac")));
}

// The child: mounts a small tmpfs over its folder (in its own mount
// namespace) and converts into it until the space runs out.
TEST(AudioConvertFileFullDiskChild, convertsIntoASmallFileSystem)
{
    const QByteArray folder = qgetenv(kFullDiskFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of aFullDiskLeavesNoPartialFile";
    // The source lies one level above the mount point, because the new file system hides whatever
    // the folder held before.
    const QString source = QString::fromLocal8Bit(folder) + QStringLiteral("/../tone.wav");
    // 256 KiB are far less than the 1.3 MB that five seconds of 24-bit stereo need, so the space
    // must run out during the conversion.
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
        std::fprintf(stdout, "cannot mount: %s\n", std::strerror(errno));
        // _Exit does not flush stdio, so without this the reason might never reach the parent.
        std::fflush(stdout);
        std::_Exit(kCannotMountExitCode);
    }
    const QString out = QString::fromLocal8Bit(folder);
    VeskStatus converted = AudioBatchConverter::convertFile(source, out + QStringLiteral("/tone.wav"),
        AudioConversionOptions{{Kind::wav}, 24, 256, false});
    ASSERT_FALSE(converted.ok());
    EXPECT_TRUE(converted.error().isPosix(ENOSPC)) << converted.error().message.toStdString();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/tone.wav")));
    EXPECT_TRUE(stagingLeftovers(out).isEmpty());
}

TEST(AudioConvertFile, aFullDiskLeavesNoPartialFile)
{
    // Keeps a child from starting further children if it ever runs this test.
    if (!qEnvironmentVariableIsEmpty(kFullDiskFolderVariable))
        GTEST_SKIP() << "inside the child";
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare(1) to give the test its own mount namespace";
    const QString base = makeScratchFolder(QStringLiteral("convert-full"));
    wavTone(base, QStringLiteral("tone.wav"), 5);
    // The mount point has to exist before the child mounts over it.
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("small")));
    // Private propagation keeps the tmpfs out of the parent's view, and it disappears with the
    // child's namespace, so nothing has to be unmounted afterwards.
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("AudioConvertFileFullDiskChild.convertsIntoASmallFileSystem"),
        kFullDiskFolderVariable, base + QStringLiteral("/small"),
        {unshare, QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")}));
    ASSERT_TRUE(child->waitForFinished(120'000));
    const QByteArray output = child->readAll();
    // Two ways of not being allowed: the child's own exit code when mount fails, or a message from
    // unshare itself, in which case the child test never ran.
    if (child->exitCode() == kCannotMountExitCode || output.contains("unshare: "))
        GTEST_SKIP() << "this machine does not allow a private tmpfs mount: " << output.trimmed().toStdString();
    // Checked apart from the exit code, which means nothing after a crash. The child's failed
    // assertions reach this test only as a nonzero code, so its output is added to the message.
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
}
