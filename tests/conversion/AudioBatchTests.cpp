// Preflight and batch: the names chosen, source safety, parallel runs and
// cancellation.

#include "ConversionTestFiles.h"

#include "conversion/AudioBatchConverter.h"
#include "core/VeskTaskContext.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "support/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;
using Kind = AudioConversionFormat::Kind;
using AudioBatchConverter::ConversionError;
using AudioBatchConverter::conversionErrorText;

namespace {

// A short tone, made once and copied (the tool is slow to start).
QString tone(const QString& path, const QStringList& codec = {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")})
{
    // Lives as long as the test program and maps codec arguments plus file suffix to a finished
    // original. Both belong in the key, since one suffix can hold different codecs and one codec
    // can go into different containers.
    static QHash<QString, QString> made;
    const QString key = codec.join(QLatin1Char(' ')) + QFileInfo(path).suffix();
    if (!made.contains(key)) {
        const QString original = makeScratchFolder(QStringLiteral("tone")) + QStringLiteral("/tone.") + QFileInfo(path).suffix();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns a string.
        EXPECT_TRUE(makeToneFile(original, 44'100, 2, 0.3, codec));
        made.insert(key, original);
    }
    // Lets callers name folders that do not exist yet, such as `src` or `d3`.
    QDir().mkpath(QFileInfo(path).path());
    // QFile::copy refuses to replace an existing file, so callers have to pass a fresh path.
    EXPECT_TRUE(QFile::copy(made.value(key), path));
    return path;
}

// Turns each result into one comparable string: the file name if there is a destination, else the
// error text, or an empty string when there is neither. Folders are dropped, so runs into
// different folders can be compared.
QStringList names(const QList<AudioConversionResult>& results)
{
    QStringList out;
    for (const AudioConversionResult& result : results)
        out << (result.destination ? QFileInfo(*result.destination).fileName() : result.errorDescription.value_or(QString()));
    return out;
}

// The tests vary only the format and the overwrite flag; the other two values stay fixed.
AudioConversionOptions optionsFor(Kind kind, bool overwrite = false)
{
    return AudioConversionOptions{{kind}, 16, 256, overwrite};
}

} // namespace

// The steps build on each other through the files left in `out`, so they cannot be reordered
// freely.
TEST(AudioBatch, namesAreNumberedAndNothingIsOverwrittenUnlessAsked)
{
    const QString folder = makeScratchFolder(QStringLiteral("batch-names"));
    const QString a = tone(folder + QStringLiteral("/src/a.flac"), {QStringLiteral("-c:a"), QStringLiteral("flac")});
    const QString wav = tone(folder + QStringLiteral("/src/a.wav"));
    const QString aiff = tone(folder + QStringLiteral("/src/a.aiff"), {QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")});
    const QString out = folder + QStringLiteral("/out");

    // Both sources want a.m4a: the first takes it, and the second is numbered from 2.
    EXPECT_EQ(names(AudioBatchConverter::convertBatch({a, wav}, out, optionsFor(Kind::aac))),
        (QStringList{QStringLiteral("a.m4a"), QStringLiteral("a 2.m4a")}));

    // a.m4a and a 2.m4a exist now.
    QFile::remove(out + QStringLiteral("/a 2.m4a"));
    // a.m4a is the one existing destination and forces the one rename. The batch after this has to
    // arrive at the planned name, so planning must not itself occupy `a 2.m4a`.
    VeskResult<AudioConversionPreflight> planned = AudioBatchConverter::preflight({wav}, out, optionsFor(Kind::aac));
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned->existingDestinationCount, 1);
    EXPECT_EQ(planned->plannedRenameCount, 1);
    EXPECT_EQ(planned->destinationExamples, QList<QString>{QStringLiteral("a 2.m4a")});
    EXPECT_EQ(names(AudioBatchConverter::convertBatch({wav}, out, optionsFor(Kind::aac))), QStringList{QStringLiteral("a 2.m4a")});

    // With overwrite the natural name is replaced; numbered names never are.
    const auto inode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t before = inode(out + QStringLiteral("/a.m4a"));
    // The first source may replace a.m4a, but once it has claimed that name in this batch, the
    // second needs a number. `a 2.m4a` is left from the step before and stays, so the second gets
    // 3.
    EXPECT_EQ(names(AudioBatchConverter::convertBatch({wav, aiff}, out, optionsFor(Kind::aac, true))),
        (QStringList{QStringLiteral("a.m4a"), QStringLiteral("a 3.m4a")}));
    // A different inode means a new file took over the name, rather than the old one being written
    // over in place.
    EXPECT_NE(inode(out + QStringLiteral("/a.m4a")), before);

    // Into its own folder: a numbered name, or with overwrite a conflict.
    const QString song = tone(folder + QStringLiteral("/own/song.wav"));
    planned = AudioBatchConverter::preflight({song}, folder + QStringLiteral("/own"), optionsFor(Kind::wav));
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned->destinationExamples, QList<QString>{QStringLiteral("song 2.wav")});
    // Overwriting makes song.wav the target, which is the source itself. It therefore counts as a
    // conflict, is not ready and adds no example name.
    planned = AudioBatchConverter::preflight({song}, folder + QStringLiteral("/own"), optionsFor(Kind::wav, true));
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned->sourceDestinationConflictCount, 1);
    EXPECT_EQ(planned->readySources, 0);
    EXPECT_TRUE(planned->destinationExamples.isEmpty());
    EXPECT_EQ(names(AudioBatchConverter::convertBatch({song}, folder + QStringLiteral("/own"), optionsFor(Kind::wav, true))),
        QStringList{conversionErrorText(ConversionError::destinationExists)});
    // Checked last so that it covers all the runs above, the refused one included.
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
}

TEST(AudioBatch, preflightCountsInvalidSourcesAndCapsTheList)
{
    const QString folder = makeScratchFolder(QStringLiteral("batch-preflight"));
    const QString good = tone(folder + QStringLiteral("/good.wav"));
    QFile empty(folder + QStringLiteral("/empty.wav"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile text(folder + QStringLiteral("/text.flac"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    text.close();

    // Three existing files and 9,998 missing ones make 10,001, one above the cap, so the last
    // missing one is dropped. Of the 10,000 left only good.wav is ready; the two bad files and
    // 9,997 missing ones are invalid.
    QList<QString> sources{good, empty.fileName(), text.fileName()};
    for (int i = 0; i < 10'001 - 3; ++i)
        sources << folder + QStringLiteral("/missing-%1.wav").arg(i);
    VeskResult<AudioConversionPreflight> planned = AudioBatchConverter::preflight(sources, folder + QStringLiteral("/out"),
        optionsFor(Kind::flac));
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned->totalSources, 10'000);
    EXPECT_EQ(planned->readySources, 1);
    EXPECT_EQ(planned->invalidSources, 9'999);
    // Only the ready source adds to the byte total; text.flac has bytes too, but they are left
    // out.
    EXPECT_EQ(planned->sourceBytes, QFileInfo(good).size());

    const QList<AudioConversionResult> results = AudioBatchConverter::convertBatch(
        {good, empty.fileName(), text.fileName()}, folder + QStringLiteral("/out"), optionsFor(Kind::flac));
    ASSERT_EQ(results.size(), 3);
    EXPECT_FALSE(results[0].isFailure());
    // The empty file must give this exact error, while for the text file any failure will do.
    EXPECT_EQ(results[1].errorDescription, conversionErrorText(ConversionError::invalidSourceFormat));
    EXPECT_TRUE(results[2].isFailure());
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
}

TEST(AudioBatch, remembersWhereTheNumberingStoppedWithoutSkippingFreeNames)
{
    const QString folder = makeScratchFolder(QStringLiteral("batch-suffix"));
    QList<QString> sources;
    for (int i = 0; i < 5; ++i)
        sources << tone(folder + QStringLiteral("/d%1/track.wav").arg(i));
    const QString out = folder + QStringLiteral("/out");
    QDir().mkpath(out);
    // Placeholders at 2 and 4 leave gaps in the numbering. All five sources want track.flac: the
    // first takes it, the second finds 2 taken and gets 3, the third finds 4 taken and gets 5, and
    // the rest get 6 and 7. Starting after the highest existing number would skip 3.
    for (const char* taken : {"track 2.flac", "track 4.flac"}) {
        QFile file(out + QLatin1Char('/') + QLatin1String(taken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EXPECT_EQ(names(AudioBatchConverter::convertBatch(sources, out, optionsFor(Kind::flac))),
        (QStringList{QStringLiteral("track.flac"), QStringLiteral("track 3.flac"), QStringLiteral("track 5.flac"),
            QStringLiteral("track 6.flac"), QStringLiteral("track 7.flac")}));
}

TEST(AudioBatch, aParallelRunEqualsOneWorkerAndReportsProgress)
{
    const QString folder = makeScratchFolder(QStringLiteral("batch-parallel"));
    QList<QString> sources;
    // x/a and y/a compete for one output name, as do x/c and y/c, so numbering has to follow the
    // list order and not which worker finishes first.
    for (const char* name : {"x/a.wav", "y/a.wav", "b.wav", "x/c.wav", "y/c.wav", "d.wav", "e.wav", "f.wav"})
        sources << tone(folder + QStringLiteral("/src/") + QLatin1String(name));
    // A source that fails still needs a result at its own place and counts in the progress.
    sources << folder + QStringLiteral("/src/missing.wav");

    // The callback appends without a lock, so the test relies on progress calls coming one at a
    // time, even with four workers.
    const auto run = [&](const QString& out, int workers) {
        QList<std::tuple<int, int, QString>> calls;
        const QList<AudioConversionResult> results = AudioBatchConverter::convertBatch(sources, out,
            optionsFor(Kind::alac), [&](int done, int total, const QString& name) { calls.append({done, total, name}); },
            workers);
        // Nine sources give ten calls, and the last is (9, 9, empty name).
        EXPECT_EQ(calls.size(), sources.size() + 1);
        EXPECT_EQ(calls.last(), std::make_tuple(int(sources.size()), int(sources.size()), QString()));
        return results;
    };
    const QList<AudioConversionResult> one = run(folder + QStringLiteral("/one"), 1);
    const QList<AudioConversionResult> many = run(folder + QStringLiteral("/many"), 4);
    ASSERT_EQ(one.size(), sources.size());
    EXPECT_EQ(names(one), names(many));
    for (qsizetype i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].source, sources[i]);
        EXPECT_EQ(many[i].source, sources[i]);
        // missing.wav has no file to compare in either run; its error text was already compared
        // through names().
        if (one[i].destination && many[i].destination) {
            EXPECT_EQ(readWholeFile(*one[i].destination), readWholeFile(*many[i].destination)) << i;
        }
    }
}

TEST(AudioBatch, cancellingStartsNothingNewAndSendsNoFinalProgress)
{
    const QString folder = makeScratchFolder(QStringLiteral("batch-cancel"));
    QList<QString> sources;
    for (int i = 0; i < 6; ++i)
        sources << tone(folder + QStringLiteral("/src/s%1.wav").arg(i));
    std::stop_source stop;
    // The scope has to be open before convertBatch, which gets no token as an argument and learns
    // of the stop through the task context.
    VeskTaskContext::Scope scope(stop.get_token());
    QList<int> seen;
    const QList<AudioConversionResult> results = AudioBatchConverter::convertBatch(sources, folder + QStringLiteral("/out"),
        optionsFor(Kind::flac), [&](int done, int, const QString&) {
            // The first call comes with 0, before any file is done. Stopping inside the call for 3
            // keeps the three finished files, and a single worker makes that count exact: with
            // more, other files could already be under way.
            seen << done;
            if (done == 3)
                stop.request_stop();
        }, 1);
    EXPECT_EQ(results.size(), 3);
    EXPECT_EQ(seen, (QList<int>{0, 1, 2, 3}));
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
    // Hidden files are counted too, so a leftover whose name starts with a dot would raise the
    // number above 3.
    EXPECT_EQ(QDir(folder + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(AudioBatchSourceSafety, aSourceIsNeverTheDestination)
{
    const QString folder = makeScratchFolder(QStringLiteral("batch-safety"));
    const QString flac = tone(folder + QStringLiteral("/a.flac"), {QStringLiteral("-c:a"), QStringLiteral("flac")});
    const QString alac = tone(folder + QStringLiteral("/a.m4a"), {QStringLiteral("-c:a"), QStringLiteral("alac")});
    const QByteArray alacBytes = readWholeFile(alac);

    // Both sources map to a.m4a, which is itself the second source. The conflict counts for a.flac
    // as well, since converting it would replace a file that is also an input.
    VeskResult<AudioConversionPreflight> planned = AudioBatchConverter::preflight({flac, alac}, folder, optionsFor(Kind::aac, true));
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned->sourceDestinationConflictCount, 2);
    const QList<AudioConversionResult> results = AudioBatchConverter::convertBatch({flac, alac}, folder, optionsFor(Kind::aac, true));
    EXPECT_EQ(names(results), QStringList(2, conversionErrorText(ConversionError::destinationExists)));
    // The error text alone would not show whether the source had been changed before the refusal.
    EXPECT_EQ(readWholeFile(alac), alacBytes);

    // The same folder reached through a link.
    const QString wav = tone(folder + QStringLiteral("/b.wav"));
    const QByteArray wavBytes = readWholeFile(wav);
    // The link sits beside the folder and gives b.wav a second path. Comparing path strings would
    // miss that source and destination are one file.
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("-alias")));
    planned = AudioBatchConverter::preflight({wav}, folder + QStringLiteral("-alias"), optionsFor(Kind::wav, true));
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned->sourceDestinationConflictCount, 1);
    EXPECT_EQ(names(AudioBatchConverter::convertBatch({wav}, folder + QStringLiteral("-alias"), optionsFor(Kind::wav, true))),
        QStringList{conversionErrorText(ConversionError::destinationExists)});
    EXPECT_EQ(readWholeFile(wav), wavBytes);
    EXPECT_TRUE(stagingLeftovers(folder).isEmpty());
}

namespace {
// Carries the mount folder from the parent test to the child; being set at all is what marks a
// process as the child.
constexpr const char* kVfatFolderVariable = "VESK_CONVERSION_VFAT_FOLDER";
// Tells a machine that cannot mount apart from a failed test, so that the parent skips instead of
// failing.
constexpr int kCannotMountExitCode = 77;
} // namespace

// The child: mounts a FAT image over its folder (in its own mount namespace)
// and converts there: names that differ only in case are one file, and
// commits work without hard links.
TEST(AudioBatchVfatChild, convertsOnAFatVolume)
{
    const QByteArray folder = qgetenv(kVfatFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of aFatVolumeIsHandled";
    const QString mount = QString::fromLocal8Bit(folder);
    // `..` at the root of a mounted volume leads to the folder above the mount point, so fat.img
    // and tone.wav stay reachable once the mount covers `mnt`.
    const QString image = mount + QStringLiteral("/../fat.img");
    // The kernel's own FAT driver through a loop device, else the FUSE one.
    const bool kernelMount = runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mount}) == 0;
    if (!kernelMount && runTool(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, mount}) != 0) {
        std::fprintf(stdout, "cannot mount the FAT image (no loop device with vfat, no fusefat)\n");
        // _Exit ends the process at once with the agreed code, past gtest's own reporting, and
        // need not flush stdio, so the message has to be flushed by hand.
        std::fflush(stdout);
        std::_Exit(kCannotMountExitCode);
    }
    const QString source = mount + QStringLiteral("/Song.WAV");
    ASSERT_TRUE(QFile::copy(mount + QStringLiteral("/../tone.wav"), source));
    const QByteArray original = readWholeFile(source);
    // The target is Song.wav and the source Song.WAV: two files on a case-sensitive volume, one
    // file here.
    VeskResult<AudioConversionPreflight> planned = AudioBatchConverter::preflight({source}, mount, optionsFor(Kind::wav, true));
    ASSERT_TRUE(planned.ok());
    EXPECT_EQ(planned->sourceDestinationConflictCount, 1);
    EXPECT_EQ(names(AudioBatchConverter::convertBatch({source}, mount, optionsFor(Kind::wav, true))),
        QStringList{conversionErrorText(ConversionError::destinationExists)});
    // The destination is given directly here, so the single conversion has to notice the clash
    // itself, without the batch's planning.
    VeskStatus direct = AudioBatchConverter::convertFile(source, mount + QStringLiteral("/song.wav"), optionsFor(Kind::wav, true));
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error().message, conversionErrorText(ConversionError::destinationExists));
    EXPECT_EQ(readWholeFile(source), original);
    // One source given twice is converted twice, with the second output numbered. Probing that
    // output shows that a commit on this volume leaves a readable file.
    EXPECT_EQ(names(AudioBatchConverter::convertBatch({source, source}, mount, optionsFor(Kind::flac))),
        (QStringList{QStringLiteral("Song.flac"), QStringLiteral("Song 2.flac")}));
    EXPECT_EQ(probeStream(mount + QStringLiteral("/Song 2.flac")).value(QStringLiteral("codec_name")).toString(),
        QStringLiteral("flac"));
    EXPECT_TRUE(stagingLeftovers(mount).isEmpty());
    // The two kinds of mount are undone by different tools, so this depends on which one worked
    // above.
    if (kernelMount)
        runTool(QStringLiteral("umount"), {mount});
    else
        runTool(QStringLiteral("fusermount"), {QStringLiteral("-u"), mount});
}

TEST(AudioBatchSourceSafety, aFatVolumeIsHandled)
{
    // Keeps a child process from starting a child of its own.
    if (!qEnvironmentVariableIsEmpty(kVfatFolderVariable))
        GTEST_SKIP() << "inside the child";
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    // When given folders, findExecutable looks only there; these are named because an ordinary
    // user's PATH often leaves them out.
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (unshare.isEmpty() || mkfs.isEmpty())
        GTEST_SKIP() << "needs unshare(1) and mkfs.vfat (dosfstools)";
    const QString base = makeScratchFolder(QStringLiteral("batch-vfat"));
    tone(base + QStringLiteral("/tone.wav"));
    // An empty file grown to 16 MiB serves as the disk, since mkfs.vfat takes the volume's size
    // from it.
    QFile image(base + QStringLiteral("/fat.img"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.resize(16 * 1024 * 1024));
    image.close();
    ASSERT_EQ(runTool(mkfs, {QStringLiteral("-n"), QStringLiteral("VESKTEST"), image.fileName()}), 0);
    // The child looks for fat.img and tone.wav one level above `mnt`, so the three have to lie
    // side by side.
    ASSERT_TRUE(QDir(base).mkdir(QStringLiteral("mnt")));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVfatFolderVariable), base + QStringLiteral("/mnt"));
    child.setProcessEnvironment(environment);
    // unshare reports a refusal on stderr; merging the channels lets the check below find it in
    // `output`.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Private propagation keeps the mount from spreading to the rest of the system. The same test
    // program runs inside the new namespace, limited to the child test.
    child.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
        QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=AudioBatchVfatChild.convertsOnAFatVolume")});
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QByteArray output = child.readAll();
    // The skip has to come before the exit checks, which would report a machine without mount
    // rights as a failure.
    if (child.exitCode() == kCannotMountExitCode || output.contains("unshare: "))
        GTEST_SKIP() << "this machine does not allow a private loop mount: " << output.trimmed().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}
