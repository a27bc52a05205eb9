/*
 * Checks how the coordinator orders, merges and reports snapshot writes on its writer thread, with
 * a recording function in place of the disk. Snapshots carry a number in their version field, and
 * the list of numbers written shows what happened and in which order. A gate keeps the writer
 * thread busy while work piles up, and an idle task tells when the queue has been worked off.
 */
#include <library/MusicLibraryPersistenceCoordinator.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>

using namespace vesk;

namespace {

// Records the snapshots written (told apart by their version field) and fails
// the versions it is told to.
struct RecordingWriter {
    // The writer thread appends while the test reads, so both take this lock. The failing versions
    // are set before the coordinator exists and only read after that.
    std::mutex mutex;
    std::vector<qint64> written;
    std::set<qint64> failing;

    // The returned function keeps a pointer to this object, which must outlive the coordinator;
    // the tests therefore declare the writer first.
    MusicLibraryPersistenceCoordinator::WriteFunction function()
    {
        return [this](const MusicLibrarySnapshot& s) -> VeskStatus {
            std::lock_guard guard(mutex);
            // Recorded before the failure check, so a failed attempt shows up in the list too.
            written.push_back(s.version);
            if (failing.count(s.version))
                return VeskError::generic(QStringLiteral("Disk full."));
            return {};
        };
    }
    std::vector<qint64> snapshot()
    {
        std::lock_guard guard(mutex);
        return written;
    }
};

MusicLibrarySnapshot tagged(qint64 tag)
{
    MusicLibrarySnapshot s;
    s.version = tag;
    return s;
}

// Holds the writer thread until released, so that work can pile up behind it.
struct Gate {
    std::promise<void> open;
    // Made from the promise above, so it has to be declared after it.
    std::shared_future<void> opened = open.get_future().share();
    void block(MusicLibraryPersistenceCoordinator& c)
    {
        // The task holds its own copy of the future. Submitting only queues it, so the caller goes
        // on while the writer thread waits.
        c.submit([f = opened] { f.wait(); });
    }
};

// Blocks until a task queued now has run, by which time the work handed over earlier is done.
// Calling it while a gate is closed would hang.
void waitForIdle(MusicLibraryPersistenceCoordinator& c)
{
    std::promise<void> idle;
    c.submit([&] { idle.set_value(); });
    idle.get_future().wait();
}

} // namespace

// With the gate closed both snapshots are pending at once, and the second takes the place of the
// first.
TEST(MusicLibraryPersistenceCoordinator, NewestPendingSnapshotWins)
{
    RecordingWriter writer;
    MusicLibraryPersistenceCoordinator coordinator(writer.function());
    Gate gate;
    gate.block(coordinator);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    coordinator.enqueue(tagged(1), first);
    coordinator.enqueue(tagged(2), second);
    gate.open.set_value();
    waitForIdle(coordinator);
    EXPECT_EQ(writer.snapshot(), std::vector<qint64>{2});
    // A replaced snapshot has no result at all, which is different from false, the result of a
    // failed write.
    EXPECT_FALSE(coordinator.result(first).has_value());
    EXPECT_EQ(coordinator.result(second), true);
}

TEST(MusicLibraryPersistenceCoordinator, SynchronousWriteDrainsFirstAndSkipsWhatIsAlreadyWritten)
{
    RecordingWriter writer;
    writer.failing = {3};
    MusicLibraryPersistenceCoordinator coordinator(writer.function());

    // A token never handed over: the pending snapshot first, then its own.
    Gate gate;
    gate.block(coordinator);
    coordinator.enqueue(tagged(1), QUuid::createUuid());
    gate.open.set_value();
    EXPECT_TRUE(coordinator.writeSynchronously(tagged(9), QUuid::createUuid()));
    EXPECT_EQ(writer.snapshot(), (std::vector<qint64>{1, 9}));

    // Its queued write succeeded: nothing more is written.
    const QUuid done = QUuid::createUuid();
    coordinator.enqueue(tagged(2), done);
    // Snapshot 2, queued under the same token, is written during the drain. As it succeeded, 10 is
    // not written.
    EXPECT_TRUE(coordinator.writeSynchronously(tagged(10), done));
    EXPECT_EQ(writer.snapshot(), (std::vector<qint64>{1, 9, 2}));

    // Its queued write failed: written once more.
    const QUuid failed = QUuid::createUuid();
    coordinator.enqueue(tagged(3), failed);
    // The queued 3 was tried and failed, so the snapshot passed here, 11, is written in its stead.
    EXPECT_TRUE(coordinator.writeSynchronously(tagged(11), failed));
    EXPECT_EQ(writer.snapshot(), (std::vector<qint64>{1, 9, 2, 3, 11}));
}

TEST(MusicLibraryPersistenceCoordinator, SynchronousWriteFromTheWriterThreadDoesNotDeadlock)
{
    RecordingWriter writer;
    MusicLibraryPersistenceCoordinator coordinator(writer.function());
    std::promise<bool> outcome;
    // The task runs on the writer thread itself, where waiting for the queue to empty would mean
    // waiting for its own end. A deadlock shows as a hang at the get below.
    coordinator.submit([&] { outcome.set_value(coordinator.writeSynchronously(tagged(5), QUuid::createUuid())); });
    EXPECT_TRUE(outcome.get_future().get());
    EXPECT_EQ(writer.snapshot(), std::vector<qint64>{5});
}

TEST(MusicLibraryPersistenceCoordinator, FailuresAreReportedAndRecorded)
{
    RecordingWriter writer;
    writer.failing = {7};
    MusicLibraryPersistenceCoordinator coordinator(writer.function());
    std::mutex mutex;
    QStringList reported;
    coordinator.setFailureObserver([&](const VeskError& e) {
        std::lock_guard guard(mutex);
        reported << e.message;
    });
    const QUuid token = QUuid::createUuid();
    coordinator.enqueue(tagged(7), token);
    waitForIdle(coordinator);
    EXPECT_EQ(coordinator.result(token), false);
    // The new token has no earlier result, so the write is really tried. It fails too, which makes
    // the second of the two reports expected below.
    EXPECT_FALSE(coordinator.writeSynchronously(tagged(7), QUuid::createUuid()));
    std::lock_guard guard(mutex);
    EXPECT_EQ(reported, (QStringList{QStringLiteral("Disk full."), QStringLiteral("Disk full.")}));
}
