/*
 * Checks, on real files in scratch folders, how tags are written into audio files: which files are
 * accepted, when a backup is made, and what is left in the folder after a write fails, is
 * cancelled or is killed. A typical test builds a record for a path, passes it to the writer, then
 * compares the result's fields with the bytes and hidden files on disk. Two kinds of leftover
 * matter: staging files from before a commit's rename, and rollback copies of the old file from
 * after it. A later write in the same folder clears both, but only under conditions the tests pin
 * down. Injected faults, the stop token and the rename hook act beyond the call they are set for,
 * so each is confined to a scope, reset, or used in a child process.
 */
#include "support/TestFiles.h"

#include "tags/VeskMetadataWriter.h"
#include "tags/VeskSourceFile.h"
#include "tags/VeskTagBackup.h"

#include "core/VeskFileSystemFaults.h"
#include "core/VeskStagingFileLock.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"
#include "library/LibraryTrackRecord.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// There is no tag in front of these 3004 bytes, so writing any title has to change the file. The
// explicit length 4 covers just the leading bytes, and the filler follows them.
const QByteArray kMP3 = QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(3000, '\x55');

// Fields not set here keep their defaults, so a write made from this record concerns the title
// alone. The default "New" is also the title held by the pre-tagged file in
// backsUpOnlyFilesThatAreWritten.
LibraryTrackRecord recordFor(const QString& path, const QString& title = QStringLiteral("New"))
{
    LibraryTrackRecord record;
    record.id = QStringLiteral("id-") + QFileInfo(path).fileName();
    record.path = path;
    record.title = title;
    return record;
}

// A second of sine at `frequency` with `title` as its tag.
bool makeSine(const QString& path, int frequency, const QString& title)
{
    const QString sine = QStringLiteral("sine=frequency=%1:duration=1").arg(frequency);
    return runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", sine, "-metadata", "title=" + title, "-bitexact",
                                 path})
        == 0;
}

// The names start with a dot, so without QDir::Hidden the list would be empty and a check for "no
// copies left" would pass for the wrong reason.
QStringList rollbackCopies(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".vesk-replaced-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Carries the scratch folder to the child process and also marks it as the child: each of the two
// tests that read it skips itself on the wrong side.
constexpr const char* kRollbackFolderVariable = "VESK_TEST_ROLLBACK_FOLDER";

// Gives an empty list when the backup folder does not exist, so it can be asked before any backup
// was made. Hidden files count too, which means an unfinished backup would show.
QStringList backupNames(const QString& folder)
{
    return QDir(folder + "/.Vesk Tag Backups").entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(VeskMetadataWriter, dispatchesByExtensionAndRefusesUnsafeFiles)
{
    const QString folder = makeScratchFolder();
    writeWholeFile(folder + "/upper.MP3", kMP3);
    writeWholeFile(folder + "/song.ogg", kMP3);
    writeWholeFile(folder + "/empty.mp3", {});
    writeWholeFile(folder + "/target.mp3", kMP3);
    QFile::link(folder + "/target.mp3", folder + "/link.mp3");
    writeWholeFile(folder + "/readonly.mp3", kMP3);
    QFile::setPermissions(folder + "/readonly.mp3", QFile::ReadOwner);

    // One character is cut from the end so that the prefix check still holds for a message that
    // goes on differently after the system's text.
    const QString noPermission = VeskError::posix(EACCES).message.chopped(1);
    // song.ogg has the same bytes as the MP3 files, so its refusal can come only from the
    // extension. Root is not bound by permission bits, hence the two outcomes for readonly.mp3.
    const struct {
        const char* name;
        bool succeeded;
        QString messageStart;
    } cases[] = {
        {"upper.MP3", true, QStringLiteral("Tags written")},
        {"song.ogg", false, QStringLiteral("Metadata writing is unavailable for OGG.")},
        {"empty.mp3", false, QString::fromUtf8("The file “empty.mp3” is empty.")},
        {"link.mp3", false, noPermission},
        {"readonly.mp3", geteuid() == 0, geteuid() == 0 ? QStringLiteral("Tags written") : noPermission},
    };
    VeskMetadataWriter writer;
    for (const auto& testCase : cases) {
        const QString path = folder + "/" + testCase.name;
        // For link.mp3 this reads through the link, so the comparison after the refusal shows that
        // the target was left alone.
        const QByteArray before = readWholeFile(path);
        const VeskTagWriteResult result = writer.writeTags(recordFor(path), std::nullopt, false);
        EXPECT_EQ(result.succeeded, testCase.succeeded) << testCase.name;
        EXPECT_TRUE(result.message.startsWith(testCase.messageStart)) << testCase.name << " " << result.message.toStdString();
        if (!testCase.succeeded) {
            EXPECT_EQ(readWholeFile(path), before) << testCase.name;
        }
    }
    EXPECT_TRUE(readWholeFile(folder + "/upper.MP3").startsWith("ID3\x04"));
    EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());

    QList<LibraryTrackRecord> records;
    for (const auto& testCase : cases)
        records.append(recordFor(folder + "/" + testCase.name));
    auto preflight = writer.preflight(records);
    ASSERT_TRUE(preflight.ok());
    // The three groups add up to the selection: 1 unsupported + 3 unsafe + 1 writable for a normal
    // user, and 1 + 2 + 2 for root, who may write readonly.mp3.
    EXPECT_EQ(preflight->selectedCount, 5);
    EXPECT_EQ(preflight->unsupportedFormatCount, 1);
    EXPECT_EQ(preflight->unavailableOrUnsafeCount, geteuid() == 0 ? 2 : 3);
    EXPECT_EQ(preflight->writableSupportedCount, geteuid() == 0 ? 2 : 1);
    // Strictly greater, because upper.MP3 was given its tag in the loop above and is now longer
    // than 3004 bytes. The preflight therefore has to run after the writes.
    EXPECT_GT(preflight->totalWritableBytes, kMP3.size());
}

TEST(VeskMetadataWriter, preflightStopsWhenCancelled)
{
    std::stop_source stop;
    // Stopped before the preflight starts, so the outcome does not depend on timing between
    // threads.
    stop.request_stop();
    VeskTaskContext::Scope scope(stop.get_token());
    EXPECT_TRUE(VeskMetadataWriter().preflight({recordFor("/tmp/a.mp3")}).error().isCancelled());
}

TEST(VeskMetadataWriter, backupIsAnExactCopyUnderADatedNameThatNeverReplacesAnother)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/Song.flac";
    // A backup copies bytes without parsing them, so content that is no valid FLAC will do.
    writeWholeFile(path, "not really flac but bytes");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Both backups are given this same moment, which makes their names collide and forces the "-2"
    // on the second. The colons of the time appear as hyphens in the name.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-11T14:42:01Z"), Qt::ISODate);
    auto source = VeskSourceFile::open(path);
    ASSERT_TRUE(source.ok());
    auto first = backupOriginal(*source, now);
    auto second = backupOriginal(*source, now);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(QFileInfo(*first).fileName(), "Song-2026-12-11T14-42-01Z.flac");
    EXPECT_EQ(QFileInfo(*second).fileName(), "Song-2026-12-11T14-42-01Z-2.flac");
    EXPECT_EQ(readWholeFile(*first), readWholeFile(path));
    EXPECT_EQ(permissionBits(*first), 0644u);
    EXPECT_TRUE(hiddenStagingNames(folder + "/.Vesk Tag Backups").isEmpty());

    // A long name is cut so that the backup's name still fits.
    const QString longName = QString(300, QChar(0x00E9)).left(120) + ".mp3";
    // 120 letters of two UTF-8 bytes each plus ".mp3" make 244 bytes, and the 24 bytes of
    // "-2026-12-11T14-42-01Z-12" would bring the name to 268. Counted in characters it would be
    // only 148, so the limit of 255 has to be applied to bytes.
    const QString backupName = tagBackupName(longName, now, 12);
    EXPECT_LE(VeskText::utf8ByteCount(backupName), 255);
    EXPECT_TRUE(backupName.endsWith("-2026-12-11T14-42-01Z-12.mp3"));
}

TEST(VeskMetadataWriter, aBackupOfAFileThatChangesMeanwhileIsRefused)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/song.mp3";
    writeWholeFile(path, kMP3);
    auto source = VeskSourceFile::open(path);
    ASSERT_TRUE(source.ok());
    // The new content is four bytes longer, so the change shows in the size even where the file's
    // time is too coarse to tell.
    writeWholeFile(path, kMP3 + "more");
    EXPECT_FALSE(backupOriginal(*source).ok());
    EXPECT_TRUE(backupNames(folder).isEmpty());
}

TEST(VeskMetadataWriter, aFailedWriteStillNamesItsBackupAndLeavesTheFile)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/song.mp3";
    writeWholeFile(path, kMP3);
    // The commit's rename fails after the backup was made.
    VeskFileSystemFaults::failNext(VeskFileSystemFaults::Call::rename, EIO, 1, QStringLiteral("/.vesk-"));
    const VeskTagWriteResult result = VeskMetadataWriter().writeTags(recordFor(path), std::nullopt, true);
    // Takes back a fault that was not used up, which would otherwise hit a rename in a later test.
    VeskFileSystemFaults::reset();
    EXPECT_FALSE(result.succeeded);
    ASSERT_TRUE(result.backupPath.has_value());
    EXPECT_EQ(readWholeFile(*result.backupPath), kMP3);
    EXPECT_EQ(readWholeFile(path), kMP3);

    // The token is stopped and made current only now, since the write above had to get as far as
    // its commit.
    std::stop_source stop;
    stop.request_stop();
    VeskTaskContext::Scope scope(stop.get_token());
    const QString mp3 = folder + "/other.mp3";
    writeWholeFile(mp3, kMP3);
    const VeskTagWriteResult cancelled = VeskMetadataWriter().writeTags(recordFor(mp3), std::nullopt, true);
    EXPECT_EQ(cancelled.message, "Cancelled");
    EXPECT_EQ(readWholeFile(mp3), kMP3);
}

// A backup is made only of a file that is then written: not of one whose
// format cannot be written, one that is refused, or one that already holds
// the record's values.
TEST(VeskMetadataWriter, backsUpOnlyFilesThatAreWritten)
{
    const QString folder = makeScratchFolder();
    // The tag is 24 bytes: a 10-byte header giving the size 0x0E = 14, then a frame of 10 header
    // bytes and 4 body bytes, the encoding byte and "New". The length is passed because the
    // literal contains zero bytes. The title equals the default of recordFor, so this file needs
    // no write.
    const QByteArray tagged = QByteArray("ID3\x04\x00\x00\x00\x00\x00\x0E" "TIT2\x00\x00\x00\x04\x00\x00\x03New", 24) + kMP3;
    const struct {
        const char* name;
        QByteArray content;
        bool succeeded;
        bool backedUp;
    } cases[] = {
        {"song.ogg", "OggS" + kMP3, false, false},
        {"song.opus", "OggS" + kMP3, false, false},
        {"bad.flac", "fLaC but nothing valid after it", false, false},
        {"same.mp3", tagged, true, false},
        {"new.mp3", kMP3, true, true},
    };
    for (const auto& testCase : cases) {
        const QString path = folder + "/" + testCase.name;
        writeWholeFile(path, testCase.content);
        const VeskTagWriteResult result = VeskMetadataWriter().writeTags(recordFor(path), std::nullopt, true);
        EXPECT_EQ(result.succeeded, testCase.succeeded) << testCase.name << " " << result.message.toStdString();
        EXPECT_EQ(result.backupPath.has_value(), testCase.backedUp) << testCase.name;
        if (!testCase.backedUp) {
            EXPECT_EQ(readWholeFile(path), testCase.content) << testCase.name;
        }
    }
    // All the cases share one folder, so a single count at the end also catches a backup that was
    // made but not named in its result.
    const QStringList backups = backupNames(folder);
    ASSERT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
    EXPECT_TRUE(backups.first().startsWith("new-"));
}

TEST(VeskMetadataWriter, anInterruptedRewriteLeavesAStagingFileTheNextWriteSweeps)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/song.mp3";
    writeWholeFile(path, kMP3);
    // What a rewrite killed before its commit leaves beside the file.
    const QString left = folder + "/.vesk-0F6A3C52-1B9D-4E7A-9C1E-2D3F4A5B6C7D-song.mp3";
    writeWholeFile(left, "partial");
    // Shares the ".vesk-" prefix but not the identifier that follows it in a staging name, so a
    // sweep going by the prefix alone would delete it.
    const QString foreign = folder + "/.vesk-notes.txt";
    writeWholeFile(foreign, "someone else's");
    ASSERT_TRUE(VeskMetadataWriter().writeTags(recordFor(path), std::nullopt, false).succeeded);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(foreign));
}

TEST(VeskRollbackCopyChild, diesRightAfterTheRename)
{
    const QByteArray folder = qgetenv(kRollbackFolderVariable);
    // In an ordinary run of the suite the variable is unset; without this skip the _Exit below
    // would end the whole run.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of aWriteKilledAfterItsRenameLeavesACopyTheNextWriteRemoves";
    const QString path = QString::fromLocal8Bit(folder) + QStringLiteral("/song.flac");
    // std::_Exit runs no destructors, so the write gets no chance to remove its rollback copy,
    // just as in a real kill. Only the rename onto the song itself triggers it.
    VeskFileSystemFaults::setAfterCommitRenameHook([path](const QString& destination) {
        if (destination == path)
            std::_Exit(0);
    });
    (void)VeskMetadataWriter().writeTags(recordFor(path, QStringLiteral("Killed")), std::nullopt, false);
    // Reached only if the write returned without the hook firing; the code 3 lets the parent tell
    // that from the intended death with 0.
    std::_Exit(3);
}

TEST(VeskMetadataWriter, aWriteKilledAfterItsRenameLeavesACopyTheNextWriteRemoves)
{
    if (!qEnvironmentVariableIsEmpty(kRollbackFolderVariable))
        GTEST_SKIP() << "inside the child";
    const QString folder = makeScratchFolder();
    const QString path = folder + "/song.flac";
    const QString other = folder + "/other.flac";
    ASSERT_TRUE(makeSine(path, 440, "Old"));
    ASSERT_TRUE(makeSine(other, 660, "Other"));
    const QByteArray audio = decodedAudioMd5(path);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRollbackFolderVariable), folder);
    child.setProcessEnvironment(environment);
    // Starts this same test program again, limited to the one test that dies.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=VeskRollbackCopyChild.diesRightAfterTheRename")});
    ASSERT_TRUE(child.waitForFinished(60'000));
    // A child that skipped its test would exit with 0 too, so it is the count of copies below that
    // proves the kill happened.
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    // The new file is in place, and beside it the full copy of the old one.
    ASSERT_EQ(rollbackCopies(folder).size(), 1);
    EXPECT_EQ(decodedAudioMd5(folder + "/" + rollbackCopies(folder).first()), audio);

    // Writes a different file on purpose: the copy is found by looking through the folder, not by
    // its link to the file being written.
    ASSERT_TRUE(VeskMetadataWriter().writeTags(recordFor(other), std::nullopt, false).succeeded);
    EXPECT_TRUE(rollbackCopies(folder).isEmpty());
    EXPECT_EQ(decodedAudioMd5(path), audio);
}

TEST(VeskMetadataWriter, aRollbackCopyStaysWhileItMayStillBeNeeded)
{
    const QString folder = makeScratchFolder();
    ASSERT_TRUE(makeSine(folder + "/song.flac", 440, "Now"));
    ASSERT_TRUE(makeSine(folder + "/clip.m4a", 440, "Now"));
    ASSERT_TRUE(makeSine(folder + "/old-440.flac", 440, "Then"));
    ASSERT_TRUE(makeSine(folder + "/old-880.flac", 880, "Then"));
    ASSERT_TRUE(makeSine(folder + "/old-440.m4a", 440, "Then"));
    // Equal frequencies stand for equal audio and 440 against 880 for different audio, while the
    // titles "Now" and "Then" always differ. Whether a copy goes is thus decided by sound, not by
    // tags.
    const struct {
        const char* copyOf; // the file the copy stands for
        const char* content;
        bool heldByALiveCommit;
        bool kept;
    } cases[] = {
        {"song.flac", "old-440.flac", false, false}, // the same audio under other tags
        {"clip.m4a", "old-440.m4a", false, false},
        {"song.flac", "old-880.flac", false, true}, // other audio: perhaps the user's only copy
        {"gone.flac", "old-440.flac", false, true}, // its file is missing
        {"song.flac", "old-440.flac", true, true},  // its commit is still at work
    };
    std::vector<std::pair<QString, bool>> copies;
    // Keeps the locks until the test ends. A hold local to the loop would be released before the
    // write below, and the last copy would look abandoned.
    std::vector<VeskStagingFileLock> holds;
    int index = 0;
    for (const auto& testCase : cases) {
        // The running number fills the last two of the identifier's twelve final digits, ending
        // the names in 10 to 14. That keeps the identifier well formed and the three copies of
        // song.flac apart.
        const QString copy = folder + QStringLiteral("/.vesk-replaced-%1-0F6A3C52-1B9D-4E7A-9C1E-2D3F4A5B6C%2")
                                          .arg(QLatin1String(testCase.copyOf))
                                          .arg(10 + index++);
        ASSERT_TRUE(QFile::copy(folder + "/" + testCase.content, copy));
        if (testCase.heldByALiveCommit) {
            auto hold = VeskStagingFileLock::hold(copy);
            ASSERT_TRUE(hold);
            holds.push_back(std::move(*hold));
        }
        copies.emplace_back(copy, testCase.kept);
    }
    writeWholeFile(folder + "/other.mp3", kMP3);
    // One write judges all five copies, so a copy that has to stay must not keep the others from
    // being removed.
    ASSERT_TRUE(VeskMetadataWriter().writeTags(recordFor(folder + "/other.mp3"), std::nullopt, false).succeeded);
    for (const auto& [copy, kept] : copies)
        EXPECT_EQ(QFileInfo::exists(copy), kept) << copy.toStdString();
}

// A batch looks at each folder once, at its first write there: a settled
// copy that turns up later in the batch waits for the next look, which
// every write outside a batch takes again.
TEST(VeskMetadataWriter, aBatchLooksForRollbackCopiesOncePerFolder)
{
    const QString first = makeScratchFolder();
    const QString second = makeScratchFolder();
    for (const QString& folder : {first, second}) {
        ASSERT_TRUE(makeSine(folder + "/song.flac", 440, "Now"));
        writeWholeFile(folder + "/other.mp3", kMP3);
    }
    // The copy has the song's own audio, so any look at the folder may remove it. QFile::copy does
    // not overwrite, so making it a second time succeeds only once the first is gone.
    const auto leaveCopy = [](const QString& folder) {
        const QString copy = folder + QStringLiteral("/.vesk-replaced-song.flac-0F6A3C52-1B9D-4E7A-9C1E-2D3F4A5B6C7D");
        return QFile::copy(folder + "/song.flac", copy) ? copy : QString();
    };
    // Takes the writer as an argument because the batch belongs to that object; a temporary
    // writer, as used in other tests, would stand outside it.
    const auto write = [](const VeskMetadataWriter& writer, const QString& path) {
        return writer.writeTags(recordFor(path), std::nullopt, false).succeeded;
    };

    VeskMetadataWriter writer;
    const QString firstCopy = leaveCopy(first);
    ASSERT_FALSE(firstCopy.isEmpty());
    {
        // Lasts until the closing brace, which ends the batch before the final write.
        const VeskMetadataWriter::Batch batch = writer.batch();
        ASSERT_TRUE(write(writer, first + "/other.mp3"));
        EXPECT_FALSE(QFileInfo::exists(firstCopy)) << "the batch's first write in the folder looks";
        ASSERT_EQ(leaveCopy(first), firstCopy);
        // Changes the song's title while the copy keeps the old one. The audio still matches, so
        // the write after the batch can remove the copy.
        ASSERT_TRUE(write(writer, first + "/song.flac"));
        ASSERT_TRUE(write(writer, first + "/other.mp3"));
        EXPECT_TRUE(QFileInfo::exists(firstCopy)) << "later writes in the batch do not look again";

        const QString secondCopy = leaveCopy(second);
        ASSERT_FALSE(secondCopy.isEmpty());
        ASSERT_TRUE(write(writer, second + "/other.mp3"));
        EXPECT_FALSE(QFileInfo::exists(secondCopy)) << "another folder is looked at by its own first write";
    }
    ASSERT_TRUE(write(writer, first + "/other.mp3"));
    EXPECT_FALSE(QFileInfo::exists(firstCopy)) << "a write after the batch looks again";
}
