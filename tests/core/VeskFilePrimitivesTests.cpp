/*
 * Exercises the file operations of VeskAtomicPersistence on real files in the fixture's folder,
 * checking both the returned status or result and what is on disk afterwards. Where a fallback
 * depends on the file system, VeskFileSystemFaults makes the chosen call fail with a given errno,
 * so the link and copy paths can be reached on one machine. The last test covers the shared write
 * lock, which the thread holding it may take again and another thread may not.
 */
#include "VeskPersistenceTestSupport.h"

#include "core/VeskTaskContext.h"

#include <cerrno>
#include <unistd.h>

#include <stop_token>
#include <thread>

using namespace vesk;
using namespace vesk::test;
namespace P = vesk::VeskAtomicPersistence;
using Faults = VeskFileSystemFaults::Call;

namespace {

class VeskFilePrimitives : public PersistenceTest {};

// Equal inode numbers within the folder mean two names for one file, which is how the tests tell a
// hard link from a copy. lstat looks at the name itself and does not follow a symbolic link.
ino_t inodeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_ino;
}

} // namespace

TEST_F(VeskFilePrimitives, removeItemIfPresentReportsWhatItRemoved)
{
    writeBytes(path("file"), "x");
    writeBytes(path("target"), "kept");
    ASSERT_EQ(::symlink("target", QFile::encodeName(path("link")).constData()), 0);
    QDir(folder).mkdir(QStringLiteral("folder"));

    auto missing = P::removeItemIfPresent(path("missing"));
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);

    auto file = P::removeItemIfPresent(path("file"));
    ASSERT_TRUE(file.ok());
    EXPECT_TRUE(*file);
    EXPECT_FALSE(exists(path("file")));

    // The link counts as an item of its own: it goes, and the file it names keeps its bytes.
    auto link = P::removeItemIfPresent(path("link"));
    ASSERT_TRUE(link.ok());
    EXPECT_TRUE(*link);
    EXPECT_EQ(readBytes(path("target")), "kept");

    auto directory = P::removeItemIfPresent(path("folder"));
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().domain, VeskError::Domain::Posix);
    EXPECT_TRUE(exists(path("folder")));
}

// The never-replace commit works on every kind of file system: with
// renameat2(RENAME_NOREPLACE), with only hard links, and with neither (FAT,
// exFAT, network mounts), where an exclusive-create copy is verified. An
// existing destination is never replaced on any of them.
TEST_F(VeskFilePrimitives, linkItemNeverReplacesOnAnyFileSystem)
{
    struct Case {
        const char* name;
        bool noRenameFlags;
        bool noLinks;
    };
    const Case cases[] = {{"native", false, false}, {"links only", true, false}, {"neither", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString staged = path(QStringLiteral("staged-%1").arg(c.name));
        const QString destination = path(QStringLiteral("destination-%1").arg(c.name));
        const QString other = path(QStringLiteral("other-%1").arg(c.name));
        writeBytes(staged, "new content");
        writeBytes(other, "someone else's");
        // Called before each of the two commits below. EINVAL from renameNoReplace stands for a
        // file system without that flag, and EPERM from link for one without hard links; the
        // native case arms nothing.
        auto arm = [&] {
            if (c.noRenameFlags)
                VeskFileSystemFaults::failNext(Faults::renameNoReplace, EINVAL, 1, staged);
            if (c.noLinks)
                VeskFileSystemFaults::failNext(Faults::link, EPERM, 1, staged);
        };

        arm();
        VeskStatus taken = P::linkItem(staged, other);
        ASSERT_FALSE(taken.ok());
        EXPECT_TRUE(taken.error().isFile(VeskFileErrorCode::fileWriteFileExists));
        EXPECT_EQ(readBytes(other), "someone else's");
        EXPECT_EQ(readBytes(staged), "new content");
        VeskFileSystemFaults::reset();

        arm();
        ASSERT_TRUE(P::linkItem(staged, destination).ok());
        EXPECT_EQ(readBytes(destination), "new content");
        // A successful commit takes the staged name away in all three modes, though a link or a
        // copy by itself would leave it.
        EXPECT_FALSE(exists(staged));
        VeskFileSystemFaults::reset();
    }
}

TEST_F(VeskFilePrimitives, linkItemPassesOnOtherFailures)
{
    VeskStatus missing = P::linkItem(path("absent"), path("destination"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_FALSE(exists(path("destination")));
}

TEST_F(VeskFilePrimitives, linkOrCopyItemCopiesOnlyWhereLinksAreRefused)
{
    writeBytes(path("source"), "content");

    ASSERT_TRUE(P::linkOrCopyItem(path("source"), path("linked")).ok());
    EXPECT_EQ(inodeOf(path("linked")), inodeOf(path("source")));

    // EXDEV is what link reports across file systems, so this reaches the copy without needing a
    // second one.
    VeskFileSystemFaults::failNext(Faults::link, EXDEV);
    ASSERT_TRUE(P::linkOrCopyItem(path("source"), path("copied")).ok());
    EXPECT_NE(inodeOf(path("copied")), inodeOf(path("source")));
    EXPECT_EQ(readBytes(path("copied")), "content");

    // ENOENT is not a refusal to link, so it is passed on and no target appears.
    VeskStatus missing = P::linkOrCopyItem(path("absent"), path("never"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_FALSE(exists(path("never")));
}

TEST_F(VeskFilePrimitives, copyItemRefusesAnExistingTarget)
{
    writeBytes(path("source"), "content");
    writeBytes(path("target"), "old");
    VeskStatus copied = P::copyItem(path("source"), path("target"));
    ASSERT_FALSE(copied.ok());
    EXPECT_TRUE(copied.error().isPosix(EEXIST));
    EXPECT_EQ(readBytes(path("target")), "old");
}

TEST_F(VeskFilePrimitives, copyPOSIXAttributesTouchesTheTargetOnlyWhenSomethingDiffers)
{
    writeBytes(path("from"), "a");
    writeBytes(path("to"), "b");
    ::chmod(QFile::encodeName(path("from")).constData(), 0640);
    ::chmod(QFile::encodeName(path("to")).constData(), 0640);
    struct stat before {};
    ::stat(QFile::encodeName(path("to")).constData(), &before);
    // Leaves enough time for a needless chmod to show up as a new change time, even with coarse
    // file timestamps.
    usleep(20'000);
    ASSERT_TRUE(P::copyPOSIXAttributes(path("from"), path("to")).ok());
    struct stat after {};
    ::stat(QFile::encodeName(path("to")).constData(), &after);
    // A successful chmod updates ctime even when the mode stays 0640, so an unchanged ctime shows
    // that the target was left alone.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);

    ::chmod(QFile::encodeName(path("from")).constData(), 0604);
    ASSERT_TRUE(P::copyPOSIXAttributes(path("from"), path("to")).ok());
    ::stat(QFile::encodeName(path("to")).constData(), &after);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
}

TEST_F(VeskFilePrimitives, readFileForVerificationHashesWithinItsLimit)
{
    writeBytes(path("empty"), "");
    writeBytes(path("ten"), "0123456789");

    // A limit of 0 still admits an empty file, since 0 bytes do not exceed it.
    auto empty = P::readFileForVerification(path("empty"), 0, false);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(VeskSha256::toHex(*empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // Ten bytes against a limit of 9 are too large; passing true as the last argument below lifts
    // that same limit.
    auto tooLarge = P::readFileForVerification(path("ten"), 9, false);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_TRUE(tooLarge.error().isFile(VeskFileErrorCode::fileReadTooLarge));

    auto unbounded = P::readFileForVerification(path("ten"), 9, true);
    ASSERT_TRUE(unbounded.ok());
    EXPECT_EQ(*unbounded, VeskSha256::digest("0123456789"));

    std::stop_source stop;
    stop.request_stop();
    VeskTaskContext::Scope scope(stop.get_token());
    // The ten bytes fit the limit of 10, so the failure comes from the stop request, which reaches
    // the call through the scope and not as an argument.
    auto cancelled = P::readFileForVerification(path("ten"), 10, false);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());
}

TEST_F(VeskFilePrimitives, makeFileHandleCreatesAPrivateNewFileOnly)
{
    auto handle = P::makeFileHandle(path("new"));
    ASSERT_TRUE(handle.ok());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path("new")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(handle->close().ok());

    writeBytes(path("existing"), "keep");
    auto existing = P::makeFileHandle(path("existing"));
    ASSERT_FALSE(existing.ok());
    EXPECT_TRUE(existing.error().isPosix(EEXIST));
    EXPECT_EQ(readBytes(path("existing")), "keep");
}

TEST_F(VeskFilePrimitives, verifyParentDirectoryComparesStandardizedFolders)
{
    QDir(folder).mkpath(QStringLiteral("a/b"));
    QDir(folder).mkpath(QStringLiteral("sibling"));
    struct Case {
        QString staged;
        QString directory;
        bool ok;
    };
    // Paths are compared in standardized form: a/./b/../b/staged becomes a/b/staged, with parent
    // a/b. The parent must be exactly that folder, so a/b/c/staged fails for a/b although it lies
    // below it.
    const Case cases[] = {
        {path("a/b/staged"), path("a/b"), true},
        {path("a/./b/../b/staged"), path("a/b/."), true},
        {path("a/staged"), path("a/b/.."), true},
        {path("sibling/staged"), path("a/b"), false},
        {path("a/b/c/staged"), path("a/b"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.staged.toStdString());
        VeskStatus status = P::verifyParentDirectory(c.staged, c.directory);
        EXPECT_EQ(status.ok(), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(status.error().isFile(VeskFileErrorCode::fileWriteInvalidFileName));
        }
    }
}

TEST_F(VeskFilePrimitives, writeLockIsOneRecursiveLock)
{
    std::recursive_mutex& lock = P::writeLock();
    EXPECT_EQ(&lock, &P::writeLock());
    std::lock_guard outer(lock);
    // Succeeds as this thread's second hold. The one unlock after it leaves the outer hold in
    // place, so the lock is still taken when the other thread tries.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
    bool otherThreadGotIt = true;
    // Needs a second thread, because a recursive mutex admits its owner again. If that thread did
    // get the lock, it would have to release it itself.
    std::thread([&] { otherThreadGotIt = lock.try_lock(); if (otherThreadGotIt) lock.unlock(); }).join();
    EXPECT_FALSE(otherThreadGotIt);
}
