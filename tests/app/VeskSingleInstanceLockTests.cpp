/*
 * Checks a lock file that one holder at a time can have, using real files in scratch folders. Each
 * test prepares the lock path or leaves it empty, calls acquire, and judges the outcome, in places
 * along with isHeld, lastErrno or the file's mode. The outcomes told apart are acquired, held
 * through another open of the file, and unavailable because of what stands at the path.
 */
#include "platform/VeskSingleInstanceLock.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

using Outcome = VeskSingleInstanceLock::Outcome;

QString lockIn(const QString& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(VeskSingleInstanceLock::kFileName);
}

TEST(VeskSingleInstanceLock, FirstHolderWinsAndTheNextFindsItHeld)
{
    const QString path = lockIn(test::makeScratchFolder());
    VeskSingleInstanceLock first;
    ASSERT_EQ(first.acquire(path), Outcome::acquired);
    EXPECT_TRUE(first.isHeld());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type bits that st_mode also carries, leaving read and write for the
    // owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // flock belongs to the open file: a second open is another holder.
    VeskSingleInstanceLock second;
    EXPECT_EQ(second.acquire(path), Outcome::heldElsewhere);
    EXPECT_EQ(second.lastErrno(), EWOULDBLOCK);
    EXPECT_FALSE(second.isHeld());

    // Released (or left by a crashed holder): the file is reused.
    first.release();
    // Releasing gives up the lock but leaves the file, so a file at the path does not by itself
    // mean that someone holds it.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(second.acquire(path), Outcome::acquired);
}

TEST(VeskSingleInstanceLock, ExistingFileGetsItsModeReset)
{
    const QString path = lockIn(test::makeScratchFolder());
    const QByteArray encoded = QFile::encodeName(path);
    // The umask can strip bits from open's mode: under 077 the file would start as 0600 and the
    // last check would pass even if acquire changed nothing. The fchmod makes 0644 certain.
    const int fd = ::open(encoded.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ::close(fd);
    VeskSingleInstanceLock lock;
    ASSERT_EQ(lock.acquire(path), Outcome::acquired);
    struct stat status {};
    ::stat(encoded.constData(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(VeskSingleInstanceLock, AnythingButOurOwnPlainFileIsUnavailableNotHeld)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& folder, const QString& path)> plant;
    };
    const std::vector<Case> cases = {
        {"symbolic link to a file", [](const QString& folder, const QString& path) {
             // Opening for writing creates the target, so the link leads to a plain file and only
             // the link itself gives a reason to refuse.
             QFile target(folder + QStringLiteral("/target"));
             return target.open(QIODevice::WriteOnly) && QFile::link(target.fileName(), path);
         }},
        {"dangling symbolic link", [](const QString& folder, const QString& path) {
             return QFile::link(folder + QStringLiteral("/missing"), path);
         }},
        {"second hard link", [](const QString& folder, const QString& path) {
             // The path is a plain file of our own here; what sets it apart is its link count of
             // two.
             QFile file(path);
             return file.open(QIODevice::WriteOnly)
                 && ::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(folder + QStringLiteral("/other")).constData()) == 0;
         }},
        {"directory", [](const QString&, const QString& path) { return QDir().mkpath(path); }},
        {"missing folder", [](const QString& folder, const QString&) { return QDir(folder).removeRecursively(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps one case's plant from standing in the way of the next.
        const QString folder = test::makeScratchFolder();
        const QString path = lockIn(folder);
        ASSERT_TRUE(c.plant(folder, path));
        VeskSingleInstanceLock lock;
        EXPECT_EQ(lock.acquire(path), Outcome::unavailable);
        EXPECT_FALSE(lock.isHeld());
        EXPECT_NE(lock.lastErrno(), 0);
    }
    VeskSingleInstanceLock lock;
    EXPECT_EQ(lock.acquire(QString()), Outcome::unavailable);
}

TEST(VeskSingleInstanceLock, FileOfAnotherUserIsUnavailable)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const QString path = lockIn(test::makeScratchFolder());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    VeskSingleInstanceLock lock;
    EXPECT_EQ(lock.acquire(path), Outcome::unavailable);
    // Root passes the file's permission bits, so this error speaks for a check of the owner rather
    // than a refused open.
    EXPECT_EQ(lock.lastErrno(), EPERM);
}

} // namespace
} // namespace vesk
