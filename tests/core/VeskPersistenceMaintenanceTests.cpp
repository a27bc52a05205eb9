#include "VeskPersistenceTestSupport.h"

#include "core/VeskPersistenceInternal.h"
#include "core/VeskStagingFileLock.h"
#include "core/VeskUuid.h"

#include <QRegularExpression>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vesk;
using namespace vesk::test;
namespace P = vesk::VeskAtomicPersistence;
using Throttle = P::DirectoryMaintenanceThrottle;

namespace {

constexpr double kDay = 86'400;
constexpr double kThirtyOneDays = 31 * kDay;

class VeskPersistenceMaintenance : public PersistenceTest {
protected:
    // Sweeps now, whatever the throttle remembers of earlier sweeps.
    void sweep()
    {
        {
            std::lock_guard guard(Throttle::shared().lock());
            Throttle::shared().forget(P::standardizedPath(folder));
        }
        P::removeStaleStagingFiles(folder);
    }

    QString makeFile(const QString& name, double ageSeconds, const QByteArray& bytes = "x")
    {
        writeBytes(path(name), bytes);
        setAge(path(name), ageSeconds);
        return path(name);
    }
};

enum class Holder { none, sharedLock, exclusiveLock };

// A live writer's lock on a file, through an open file of its own.
class WriterHold {
public:
    WriterHold(const QString& path, Holder holder)
    {
        if (holder == Holder::none)
            return;
        m_descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(m_descriptor, 0) << path.toStdString();
        EXPECT_EQ(::flock(m_descriptor, holder == Holder::sharedLock ? LOCK_SH : LOCK_EX), 0);
    }
    ~WriterHold()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    WriterHold(const WriterHold&) = delete;
    WriterHold& operator=(const WriterHold&) = delete;

private:
    int m_descriptor = -1;
};

} // namespace

TEST(VeskDirectoryMaintenanceThrottle, sweepsAFolderAtMostOncePerMinute)
{
    Throttle throttle;
    const QString folder = QStringLiteral("/state");
    EXPECT_TRUE(throttle.shouldScan(folder, 1'000));
    EXPECT_FALSE(throttle.shouldScan(folder, 1'010));
    EXPECT_FALSE(throttle.shouldScan(folder, 1'059.9));
    EXPECT_TRUE(throttle.shouldScan(folder, 1'060));
    EXPECT_TRUE(throttle.shouldScan(folder, 500)); // a clock reading before the entry never blocks
    throttle.forget(folder);
    EXPECT_TRUE(throttle.shouldScan(folder, 501));
}

TEST(VeskDirectoryMaintenanceThrottle, forgetsTheFolderSweptLongestAgo)
{
    Throttle throttle;
    for (int i = 0; i < 129; ++i)
        ASSERT_TRUE(throttle.shouldScan(QStringLiteral("/d%1").arg(i), 1'000 + i));
    EXPECT_EQ(throttle.trackedDirectoryCount(), 128);
    EXPECT_FALSE(throttle.isTracking(QStringLiteral("/d0")));
    EXPECT_TRUE(throttle.isTracking(QStringLiteral("/d128")));

    // A folder whose own entry is the oldest is re-recorded, never the one evicted.
    ASSERT_TRUE(throttle.shouldScan(QStringLiteral("/d1"), 2'000));
    EXPECT_TRUE(throttle.isTracking(QStringLiteral("/d1")));
    EXPECT_EQ(throttle.trackedDirectoryCount(), 128);
}

TEST_F(VeskPersistenceMaintenance, sweepRemovesTheStagingFilesNoLiveWriterHolds)
{
    const QString uuid = makeUuidString();
    struct Case {
        QString name;
        double age;
        Holder holder;
        bool removed;
    };
    const Case cases[] = {
        // Left by a writer that is gone, however young.
        {".vesk-staging-" + makeUuidString(), 1, Holder::none, true},
        {".vesk-staging-" + makeUuidString(), 400 * kDay, Holder::none, true},
        {".vesk-backup-staging-" + makeUuidString(), 1, Holder::none, true},
        {".vesk-data-staging-" + makeUuidString(), 1, Holder::none, true},
        // Still being written, however old.
        {".vesk-staging-" + makeUuidString(), 400 * kDay, Holder::sharedLock, false},
        {".vesk-staging-" + makeUuidString(), 1, Holder::exclusiveLock, false},
        {".vesk-backup-staging-" + makeUuidString(), 2 * kDay, Holder::sharedLock, false},
        {".vesk-data-staging-" + makeUuidString(), 1, Holder::sharedLock, false},
        // Not a writer's temporary file.
        {".vesk-corrupt-state.json-1700000000-" + uuid, 400 * kDay, Holder::none, false},
        {".state.json.backup", 400 * kDay, Holder::none, false},
        {".other-writer-staging", 400 * kDay, Holder::none, false},
    };
    std::vector<std::unique_ptr<WriterHold>> holds;
    for (const Case& c : cases)
        holds.push_back(std::make_unique<WriterHold>(makeFile(c.name, c.age), c.holder));
    // A link carrying a staging name is never followed nor removed.
    const QString linkName = ".vesk-staging-" + makeUuidString();
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(path(linkName)).constData()), 0);
    setAge(path(linkName), 400 * kDay);
    // Subfolders are not entered.
    QDir(folder).mkdir(QStringLiteral("sub"));
    const QString nested = makeFile("sub/.vesk-staging-" + makeUuidString(), 400 * kDay);

    sweep();
    for (const Case& c : cases)
        EXPECT_EQ(exists(path(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(exists(path(linkName)));
    EXPECT_TRUE(exists(nested));
}

// A sweep may claim a file the writer has only just made, and a loaded
// machine may keep that sweep from removing it for a while: the writer must
// learn that its name is gone rather than go on with a file nobody holds.
TEST_F(VeskPersistenceMaintenance, aNewFileClaimedByASlowSweepIsReportedGone)
{
    const QString staging = makeFile(".vesk-staging-" + makeUuidString(), 1);
    VeskStagingFileLock claim;
    ASSERT_EQ(claimUnheldStagingFile(staging, claim), VeskStagingFileClaim::unheld);
    std::thread slowSweep([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(QFile::remove(staging));
        claim.release();
    });
    const int descriptor = ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const auto held = VeskStagingFileLock::hold(descriptor, staging);
    slowSweep.join();
    ::close(descriptor);
    ASSERT_FALSE(held.ok());
    EXPECT_TRUE(held.error().isPosix(ENOENT));
}

// A sweep that runs in the moment after a writer has made its new file and
// before it holds it leaves the file alone: the writer keeps its first file.
TEST_F(VeskPersistenceMaintenance, aSweepBetweenMakingAndHoldingANewFileLeavesIt)
{
    auto held = P::internal::createHeldStagingFile(P::standardizedPath(folder), P::internal::kStagingPrefix,
        [&](const QString& made) {
            auto handle = P::makeFileHandle(made, 0600);
            std::thread([&] { sweep(); }).join();
            return handle;
        });
    ASSERT_TRUE(held.ok()) << held.error().message.toStdString();
    EXPECT_TRUE(exists(held->path));
}

// The same holds for a writer's link to a file that was there before: a slow
// sweep that has claimed it under the writer's name is waited for, and the
// hold reports the name gone rather than going on with a file nobody holds.
TEST_F(VeskPersistenceMaintenance, aLinkClaimedByASlowSweepIsReportedGone)
{
    const QString primary = makeFile("state.json", 1);
    const QString rollback = path(".vesk-replaced-state.json-" + makeUuidString());
    ASSERT_EQ(::link(QFile::encodeName(primary).constData(), QFile::encodeName(rollback).constData()), 0);
    VeskStagingFileLock claim;
    ASSERT_EQ(claimUnheldStagingFile(rollback, claim), VeskStagingFileClaim::unheld);
    std::thread slowSweep([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(QFile::remove(rollback));
        claim.release();
    });
    const auto held = VeskStagingFileLock::hold(rollback);
    slowSweep.join();
    ASSERT_FALSE(held.ok());
    EXPECT_TRUE(held.error().isPosix(ENOENT));
}

// A file's lock is the same under all its names: while a slow sweep removes a
// stale link to the file being replaced, the writer's new link waits for it
// and is held once the sweep is done, so the next sweep leaves it alone.
TEST_F(VeskPersistenceMaintenance, aLinkMadeWhileASlowSweepRemovesAnotherIsHeld)
{
    const QString primary = makeFile("state.json", 1);
    const QString stale = path(".vesk-replaced-state.json-" + makeUuidString());
    ASSERT_EQ(::link(QFile::encodeName(primary).constData(), QFile::encodeName(stale).constData()), 0);
    VeskStagingFileLock claim;
    ASSERT_EQ(claimUnheldStagingFile(stale, claim), VeskStagingFileClaim::unheld);
    std::thread slowSweep([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(QFile::remove(stale));
        claim.release();
    });
    const QString rollback = path(".vesk-replaced-state.json-" + makeUuidString());
    VeskStagingFileLock held;
    const VeskStatus linked = P::internal::linkOrCopyHeld(primary, rollback, held);
    slowSweep.join();
    ASSERT_TRUE(linked.ok()) << linked.error().message.toStdString();
    sweep();
    EXPECT_TRUE(exists(rollback));
    EXPECT_FALSE(exists(stale));
}

TEST_F(VeskPersistenceMaintenance, sweepIsThrottledAndBoundedPerPass)
{
    for (int i = 0; i < 300; ++i)
        makeFile(".vesk-staging-" + makeUuidString(), 2 * kDay);
    sweep();
    EXPECT_EQ(namesStartingWith(folder, ".vesk-staging-").size(), 172);
    P::removeStaleStagingFiles(folder); // within the minute: skipped
    EXPECT_EQ(namesStartingWith(folder, ".vesk-staging-").size(), 172);
    sweep();
    EXPECT_EQ(namesStartingWith(folder, ".vesk-staging-").size(), 44);
}

TEST_F(VeskPersistenceMaintenance, sweepForgetsAFolderItCannotList)
{
    const QString missing = P::standardizedPath(path("missing"));
    P::removeStaleStagingFiles(missing);
    std::lock_guard guard(Throttle::shared().lock());
    EXPECT_FALSE(Throttle::shared().isTracking(missing));
}

TEST_F(VeskPersistenceMaintenance, sweepKeepsRollbackCopiesThatMayBeTheOnlyContent)
{
    // A second link to the live file holds nothing of its own once no
    // commit holds it, however young; a live commit's copy stays.
    writeBytes(path("linked.json"), "live");
    const QString secondLink = path(".vesk-replaced-linked.json-" + makeUuidString());
    ASSERT_EQ(::link(QFile::encodeName(path("linked.json")).constData(), QFile::encodeName(secondLink).constData()), 0);
    setAge(secondLink, 1);
    writeBytes(path("committing.json"), "live");
    const QString guarding = path(".vesk-replaced-committing.json-" + makeUuidString());
    ASSERT_EQ(::link(QFile::encodeName(path("committing.json")).constData(), QFile::encodeName(guarding).constData()), 0);
    setAge(guarding, kThirtyOneDays);
    const WriterHold liveCommit(guarding, Holder::sharedLock);
    // Without its destination a copy may be all that is left.
    const QString orphan = makeFile(".vesk-replaced-gone.json-" + makeUuidString(), kThirtyOneDays);
    // Five stale copies of a live destination: the three newest stay.
    writeBytes(path("busy.json"), "live");
    QStringList copies;
    for (int i = 0; i < 5; ++i)
        copies.append(makeFile(".vesk-replaced-busy.json-" + makeUuidString(), kThirtyOneDays + i * 100));
    // Young copies and malformed names are never touched.
    const QString young = makeFile(".vesk-replaced-busy.json-" + makeUuidString(), 29 * kDay);
    const QStringList malformed = {
        makeFile(".vesk-replaced-busy.json-not-a-uuid", kThirtyOneDays),
        makeFile(".vesk-replaced--" + makeUuidString(), kThirtyOneDays),
        makeFile(".vesk-replaced-" + makeUuidString(), kThirtyOneDays),
    };

    sweep();
    EXPECT_FALSE(exists(secondLink));
    EXPECT_EQ(readBytes(path("linked.json")), "live");
    EXPECT_TRUE(exists(guarding));
    EXPECT_TRUE(exists(orphan));
    EXPECT_TRUE(exists(copies[0]));
    EXPECT_TRUE(exists(copies[1]));
    EXPECT_TRUE(exists(copies[2]));
    EXPECT_FALSE(exists(copies[3]));
    EXPECT_FALSE(exists(copies[4]));
    EXPECT_TRUE(exists(young));
    for (const QString& name : malformed)
        EXPECT_TRUE(exists(name)) << name.toStdString();
}

TEST(VeskPersistenceNames, destinationForReplacedCopy)
{
    const QString uuid = makeUuidString();
    EXPECT_EQ(P::destinationForReplacedCopy("/d/.vesk-replaced-state.json-" + uuid), QStringLiteral("/d/state.json"));
    EXPECT_EQ(P::destinationForReplacedCopy("/d/.vesk-replaced-a-b-" + uuid.toLower()), QStringLiteral("/d/a-b"));
    EXPECT_FALSE(P::destinationForReplacedCopy("/d/.vesk-replaced--" + uuid));
    EXPECT_FALSE(P::destinationForReplacedCopy("/d/.vesk-replaced-state.json-" + uuid.left(35) + "G"));
    EXPECT_FALSE(P::destinationForReplacedCopy("/d/.vesk-replaced-state.json" + uuid));
    EXPECT_FALSE(P::destinationForReplacedCopy("/d/state.json-" + uuid));
}

TEST_F(VeskPersistenceMaintenance, moveCorruptFileAsideKeepsADatedCopy)
{
    {
        std::lock_guard guard(P::writeLock());
        EXPECT_FALSE(P::moveCorruptFileAside(path("missing.json")));
        writeBytes(path("target.json"), "t");
        ASSERT_EQ(::symlink("target.json", QFile::encodeName(path("link.json")).constData()), 0);
        EXPECT_FALSE(P::moveCorruptFileAside(path("link.json")));
        EXPECT_TRUE(exists(path("link.json")));

        writeBytes(path("state.json"), "garbage");
        const auto moved = P::moveCorruptFileAside(path("state.json"));
        ASSERT_TRUE(moved);
        EXPECT_FALSE(exists(path("state.json")));
        EXPECT_EQ(readBytes(*moved), "garbage");
        const QString name = QFileInfo(*moved).fileName();
        EXPECT_TRUE(QRegularExpression(QStringLiteral(
            "^\\.vesk-corrupt-state\\.json-[0-9]+-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                        .match(name)
                        .hasMatch())
            << name.toStdString();
    }
}

TEST_F(VeskPersistenceMaintenance, corruptCopiesArePrunedToTheThreeNewestOfExactlyThatFile)
{
    // Corrupt copies of a file whose name merely starts with "state.json-".
    const QString neighbour = ".vesk-corrupt-state.json-old-1700000000-" + makeUuidString();
    makeFile(neighbour, 10 * kDay);
    const QString neighbourLookalike = ".vesk-corrupt-state.json-5-1700000000-" + makeUuidString();
    makeFile(neighbourLookalike, 10 * kDay);

    std::lock_guard guard(P::writeLock());
    QStringList moved;
    for (int i = 0; i < 5; ++i) {
        makeFile("state.json", (5 - i) * 1000.0, QByteArray::number(i));
        const auto copy = P::moveCorruptFileAside(path("state.json"));
        ASSERT_TRUE(copy);
        moved.append(*copy);
    }
    QStringList remaining;
    for (const QString& name : namesStartingWith(folder, ".vesk-corrupt-state.json-"))
        remaining.append(readBytes(path(name)));
    remaining.sort();
    EXPECT_EQ(remaining, (QStringList{"2", "3", "4", "x", "x"}));
    EXPECT_TRUE(exists(path(neighbour)));
    EXPECT_TRUE(exists(path(neighbourLookalike)));
}

TEST_F(VeskPersistenceMaintenance, theCopyJustMovedAsideIsNeverPrunedAtOnce)
{
    // Three recent corrupt copies, then an old file (last written long ago)
    // is set aside: it is the user's data and must survive its own move.
    std::lock_guard guard(P::writeLock());
    for (int i = 0; i < 3; ++i) {
        makeFile("state.json", 10.0 * (3 - i), "recent");
        ASSERT_TRUE(P::moveCorruptFileAside(path("state.json")));
    }
    makeFile("state.json", 400 * kDay, "old data");
    const auto moved = P::moveCorruptFileAside(path("state.json"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(readBytes(*moved), "old data");
    EXPECT_EQ(namesStartingWith(folder, ".vesk-corrupt-state.json-").size(), 3);
}
