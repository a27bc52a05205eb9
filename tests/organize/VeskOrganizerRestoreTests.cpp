/*
 * Checks how a file kept in a backup folder goes back to its old place. The fixture writes one
 * backup under a scratch root; the tests pass it with its destination to restoreReplacedFile, then
 * look at the bytes, the link count and hidden staging names. The last test calls stagingPath and
 * commitLinked directly, to reach refusals that a restore of a good backup does not show. A failed
 * restore must leave the backup readable and the destination as it was.
 */
#include "organize/VeskLibraryOrganizer.h"

#include "core/VeskFileSystemFaults.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

namespace {

class VeskOrganizerRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = makeScratchFolder(QStringLiteral("restore"));
        backups = root + "/.Vesk Organization Backups/U/A";
        ASSERT_TRUE(QDir().mkpath(backups));
        backup = backups + "/Song.mp3";
        // Folder A is not created here, so the first test passes only if the restore makes it;
        // tests that put something at the destination create it first.
        destination = root + "/A/Song.mp3";
        writeWholeFile(backup, "replaced bytes");
    }
    void TearDown() override { VeskFileSystemFaults::reset(); }

    QStringList leftovers() const
    {
        return hiddenStagingNames(root + "/A") + hiddenStagingNames(backups);
    }

    QString root, backups, backup, destination;
};

nlink_t linkCount(const QString& path)
{
    // lstat looks at the name itself, and a missing path gives 0, so it cannot pass for a file
    // with one name.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_nlink : 0;
}

} // namespace

TEST_F(VeskOrganizerRestoreTest, PutsTheBackupBackAsTheDestinationsOnlyName)
{
    ASSERT_TRUE(VeskLibraryOrganizer::restoreReplacedFile(backup, destination).ok());
    EXPECT_EQ(readWholeFile(destination), "replaced bytes");
    // A staging name or backup still hard-linked to the same inode would make this 2.
    EXPECT_EQ(linkCount(destination), 1u);
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_TRUE(QDir(backups).exists());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(',').toStdString();
}

TEST_F(VeskOrganizerRestoreTest, NeverReplacesWhatStandsAtTheDestination)
{
    ASSERT_TRUE(QDir().mkpath(root + "/A"));
    writeWholeFile(destination, "the user's new file");
    VeskStatus restored = VeskLibraryOrganizer::restoreReplacedFile(backup, destination);
    ASSERT_FALSE(restored.ok());
    EXPECT_TRUE(restored.error().isFile(VeskFileErrorCode::fileWriteFileExists));
    EXPECT_EQ(readWholeFile(destination), "the user's new file");
    EXPECT_EQ(readWholeFile(backup), "replaced bytes");
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VeskOrganizerRestoreTest, LeavesNoTemporaryAndKeepsTheBackupWhenTheCommitFails)
{
    struct Fault {
        VeskFileSystemFaults::Call call;
        int error;
    } faults[] = {{VeskFileSystemFaults::Call::fsync, EIO}, {VeskFileSystemFaults::Call::renameNoReplace, ENOSPC}};
    // Both rounds share one backup: the second can run only because the first left it in place.
    for (const Fault& fault : faults) {
        VeskFileSystemFaults::failNext(fault.call, fault.error, 1, QStringLiteral(".vesk-organize-restore-"));
        VeskStatus restored = VeskLibraryOrganizer::restoreReplacedFile(backup, destination);
        ASSERT_FALSE(restored.ok());
        EXPECT_TRUE(restored.error().isPosix(fault.error)) << restored.error().message.toStdString();
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_EQ(readWholeFile(backup), "replaced bytes");
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(',').toStdString();
    }
}

TEST_F(VeskOrganizerRestoreTest, LinkCommitRefusesEmptyTemporariesAndTargetsThatAreNotFiles)
{
    ASSERT_TRUE(QDir().mkpath(root + "/A"));
    const QString empty = VeskLibraryOrganizer::stagingPath(root + "/A", ".vesk-organize-restore-", destination);
    EXPECT_TRUE(empty.endsWith(".mp3"));
    EXPECT_TRUE(QFileInfo(empty).fileName().startsWith(".vesk-organize-restore-"));
    writeWholeFile(empty, {});
    VeskStatus committed = VeskLibraryOrganizer::commitLinked(empty, destination);
    EXPECT_TRUE(committed.error().isFile(VeskFileErrorCode::fileWriteUnknown));
    EXPECT_FALSE(QFile::exists(empty));

    // A dangling link at the target is not followed and not replaced.
    ASSERT_TRUE(QFile::link(root + "/nowhere", destination));
    const QString staged = VeskLibraryOrganizer::stagingPath(root + "/A", ".vesk-organize-restore-", "/x/noext");
    // No extension to keep: the prefix and the UUID only.
    EXPECT_EQ(QFileInfo(staged).fileName().size(), QStringLiteral(".vesk-organize-restore-").size() + 36);
    // The staged file has content, so emptiness cannot be the reason for the refusal below.
    writeWholeFile(staged, "bytes");
    committed = VeskLibraryOrganizer::commitLinked(staged, destination);
    EXPECT_FALSE(committed.ok());
    // isSymLink tests the link itself; QFile::exists would follow it and report false.
    EXPECT_TRUE(QFileInfo(destination).isSymLink());
    EXPECT_FALSE(QFile::exists(staged));
}
