#include "VeskPersistenceTestSupport.h"

#include "core/VeskTaskContext.h"

#include <cerrno>
#include <stop_token>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;
namespace P = vesk::VeskAtomicPersistence;
using Faults = VeskFileSystemFaults::Call;

namespace {

class VeskStagedCommit : public PersistenceTest {
protected:
    VeskCommitOptions options(bool allowReplace = true) const
    {
        VeskCommitOptions o;
        o.allowReplace = allowReplace;
        o.maximumBytes = 1'000;
        return o;
    }

    VeskStatus commit(const QByteArray& staged, const VeskCommitOptions& o)
    {
        writeBytes(path("staged"), staged);
        // Dated in the past, so that any later change to it shows in its
        // modification time even where timestamps are coarse.
        if (!staged.isEmpty())
            setAge(path("staged"), 10);
        std::lock_guard guard(P::writeLock());
        return P::commitStagedFile(path("staged"), path("destination"), o);
    }

    QStringList leftovers() const
    {
        return namesStartingWith(folder, ".vesk-replaced-") + namesStartingWith(folder, ".vesk-data-staging-");
    }
};

} // namespace

TEST_F(VeskStagedCommit, refusesBadStagedFilesBeforeTouchingTheDestination)
{
    writeBytes(path("destination"), "old");
    struct Case {
        const char* name;
        QByteArray staged;
        VeskCommitOptions options;
        VeskFileErrorCode expected;
    };
    VeskCommitOptions unbounded;
    unbounded.unbounded = true;
    VeskCommitOptions small;
    small.maximumBytes = 3;
    VeskCommitOptions wrongDigest;
    wrongDigest.maximumBytes = 100;
    wrongDigest.expectedDigest = VeskSha256::digest("something else");
    const Case cases[] = {
        {"empty, even unbounded", "", unbounded, VeskFileErrorCode::fileWriteUnknown},
        {"over the limit", "four", small, VeskFileErrorCode::fileWriteOutOfSpace},
        {"digest differs", "content", wrongDigest, VeskFileErrorCode::fileWriteUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VeskStatus status = commit(c.staged, c.options);
        ASSERT_FALSE(status.ok());
        EXPECT_TRUE(status.error().isFile(c.expected)) << status.error().message.toStdString();
        EXPECT_EQ(readBytes(path("destination")), "old");
        EXPECT_TRUE(exists(path("staged")));
    }

    QDir(folder).mkdir(QStringLiteral("elsewhere"));
    writeBytes(path("elsewhere/staged"), "content");
    std::lock_guard guard(P::writeLock());
    VeskStatus outside = P::commitStagedFile(path("elsewhere/staged"), path("destination"), options());
    ASSERT_FALSE(outside.ok());
    EXPECT_TRUE(outside.error().isFile(VeskFileErrorCode::fileWriteInvalidFileName));
    EXPECT_TRUE(exists(path("elsewhere/staged")));
    EXPECT_EQ(readBytes(path("destination")), "old");
}

TEST_F(VeskStagedCommit, neverReplacesWhenReplacementIsNotAllowed)
{
    ASSERT_TRUE(commit("first", options(false)).ok());
    EXPECT_EQ(readBytes(path("destination")), "first");
    EXPECT_FALSE(exists(path("staged")));

    VeskStatus second = commit("second", options(false));
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().isFile(VeskFileErrorCode::fileWriteFileExists));
    EXPECT_EQ(readBytes(path("destination")), "first");
    EXPECT_EQ(readBytes(path("staged")), "second");
}

TEST_F(VeskStagedCommit, replacesAndCarriesAttributesOverWhenAsked)
{
    writeBytes(path("destination"), "old");
    ::chmod(QFile::encodeName(path("destination")).constData(), 0640);

    VeskCommitOptions keep = options();
    keep.preserveAttributes = true;
    keep.expectedDigest = VeskSha256::digest("new");
    ASSERT_TRUE(commit("new", keep).ok());
    EXPECT_EQ(readBytes(path("destination")), "new");
    struct stat status {};
    ::stat(QFile::encodeName(path("destination")).constData(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(exists(path("staged")));
}

TEST_F(VeskStagedCommit, neverReplacesALinkOrAFolder)
{
    writeBytes(path("target"), "target");
    ASSERT_EQ(::symlink("target", QFile::encodeName(path("destination")).constData()), 0);
    VeskStatus status = commit("new", options());
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isPosix(ELOOP));
    char link[64] = {};
    ASSERT_GT(::readlink(QFile::encodeName(path("destination")).constData(), link, sizeof link), 0);
    EXPECT_STREQ(link, "target");
    EXPECT_EQ(readBytes(path("target")), "target");
}

TEST_F(VeskStagedCommit, aFailedRenameLeavesTheOldFileAndNoRollbackCopy)
{
    writeBytes(path("destination"), "old");
    VeskFileSystemFaults::failNext(Faults::rename, EIO, 1, QStringLiteral("/staged"));
    VeskStatus status = commit("new", options());
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isPosix(EIO));
    EXPECT_EQ(readBytes(path("destination")), "old");
    EXPECT_TRUE(leftovers().isEmpty());
}

// A destination that fails its check after the rename is rolled back by
// renaming the rollback copy straight over it, so there is never a moment
// without a file at that name, and when even that rename fails the old
// content is kept in the rollback copy.
TEST_F(VeskStagedCommit, rollbackAfterAFailedCheckNeverLeavesNoFile)
{
    VeskCommitOptions checked = options();
    checked.expectedDigest = VeskSha256::digest("new");
    struct Tampering {
        const char* name;
        QIODevice::OpenMode mode;
        QByteArray bytes;
    };
    // Changed between the rename and the check: grown, or rewritten in place
    // at the same size.
    const Tampering tamperings[] = {
        {"appended", QIODevice::Append, "tampered"},
        {"rewritten in place", QIODevice::ReadWrite, "NEW"},
    };
    for (const Tampering& t : tamperings) {
        SCOPED_TRACE(t.name);
        writeBytes(path("destination"), "old");
        VeskFileSystemFaults::setAfterCommitRenameHook([&t](const QString& destination) {
            QFile file(destination);
            if (file.open(t.mode))
                file.write(t.bytes);
        });
        VeskStatus tampered = commit("new", checked);
        ASSERT_FALSE(tampered.ok());
        EXPECT_TRUE(tampered.error().isFile(VeskFileErrorCode::fileWriteUnknown));
        EXPECT_EQ(readBytes(path("destination")), "old");
        EXPECT_TRUE(leftovers().isEmpty());
    }

    VeskFileSystemFaults::failNext(Faults::rename, EIO, 1, QStringLiteral(".vesk-replaced-"));
    VeskStatus stuck = commit("new", checked);
    ASSERT_FALSE(stuck.ok());
    EXPECT_TRUE(exists(path("destination")));
    const QStringList rollback = namesStartingWith(folder, ".vesk-replaced-destination-");
    ASSERT_EQ(rollback.size(), 1);
    EXPECT_EQ(readBytes(path(rollback.first())), "old");
}

TEST_F(VeskStagedCommit, cancellationLeavesNoNewContent)
{
    std::stop_source stop;
    VeskTaskContext::Scope scope(stop.get_token());
    VeskCommitOptions cancellable = options();
    cancellable.checkCancellation = true;
    cancellable.expectedDigest = VeskSha256::digest("new");

    // Cancelled while the result is verified: a replaced file comes back, a
    // new one is removed again.
    VeskFileSystemFaults::setAfterCommitRenameHook([&](const QString&) { stop.request_stop(); });
    writeBytes(path("destination"), "old");
    VeskStatus replaced = commit("new", cancellable);
    ASSERT_FALSE(replaced.ok());
    EXPECT_TRUE(replaced.error().isCancelled());
    EXPECT_EQ(readBytes(path("destination")), "old");

    stop = std::stop_source();
    VeskTaskContext::Scope fresh(stop.get_token());
    (void)P::removeItemIfPresent(path("destination"));
    (void)P::removeItemIfPresent(path("staged"));
    VeskStatus created = commit("new", cancellable);
    ASSERT_FALSE(created.ok());
    EXPECT_TRUE(created.error().isCancelled());
    EXPECT_FALSE(exists(path("destination")));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VeskStagedCommit, writeStreamedDataCommitsAndLeavesNoStagingFile)
{
    QByteArray data(200'000, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251);
    writeBytes(path("destination"), "old export");
    ASSERT_TRUE(P::writeStreamedData(data, path("destination"), QStringLiteral("Library export")).ok());
    EXPECT_EQ(readBytes(path("destination")), data);
    EXPECT_TRUE(leftovers().isEmpty());

    VeskStatus empty = P::writeStreamedData({}, path("empty"), QStringLiteral("Library export"));
    ASSERT_FALSE(empty.ok());
    EXPECT_TRUE(empty.error().isFile(VeskFileErrorCode::fileWriteUnknown));
    EXPECT_FALSE(exists(path("empty")));

    VeskFileSystemFaults::failNext(Faults::write, ENOSPC, 1, QStringLiteral(".vesk-data-staging-"));
    VeskStatus full = P::writeStreamedData(data, path("full"), QStringLiteral("Library export"));
    ASSERT_FALSE(full.ok());
    EXPECT_TRUE(full.error().isPosix(ENOSPC));
    EXPECT_FALSE(exists(path("full")));
    EXPECT_TRUE(leftovers().isEmpty());

    std::stop_source stop;
    stop.request_stop();
    VeskTaskContext::Scope scope(stop.get_token());
    VeskStatus cancelled = P::writeStreamedData(data, path("cancelled"), QStringLiteral("Library export"));
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());
    EXPECT_FALSE(exists(path("cancelled")));
    EXPECT_TRUE(leftovers().isEmpty());
}
