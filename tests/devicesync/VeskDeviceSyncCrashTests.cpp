// A synchronization killed at any moment leaves at most a cut-off hidden
// temporary on the volume, and the next run clears it. The test starts this
// executable again as a child that synchronizes a library until it is killed.

#include "devicesync/VeskDeviceSynchronizer.h"

#include "DeviceSyncTestSupport.h"
#include "support/CrashChild.h"
#include "support/QtTestPrinters.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace vesk;
using namespace vesk::test;

namespace {

// These two variables carry the paths to the child. The first also tells the two tests apart: the
// child test skips when it is unset, the parent test when it is set.
constexpr const char* kLibraryVariable = "VESK_TEST_SYNC_CRASH_LIBRARY";
constexpr const char* kVolumeVariable = "VESK_TEST_SYNC_CRASH_VOLUME";
constexpr int kFiles = 24;
// 3 MiB, so a full run copies 72 MiB. It has to stay a multiple of 4, because the contents are
// filled in as 32-bit words.
constexpr int kFileBytes = 3 << 20;
constexpr int kKills = 6;

// The same records for parent and child: they follow from the names.
QList<LibraryTrackRecord> recordsOf(const QString& library)
{
    QList<LibraryTrackRecord> records;
    for (int i = 0; i < kFiles; ++i)
        records.append(syncRecord(library + QStringLiteral("/take%1.wav").arg(i), QStringLiteral("Artist %1").arg(i % 3),
            QStringLiteral("Album"), QStringLiteral("Take %1").arg(i), i + 1));
    return records;
}

// The run's hidden temporaries anywhere on the volume.
QStringList temporariesBelow(const QString& volume)
{
    QStringList found;
    QDirIterator it(volume, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Looks at the file name alone, which belongs to the entry that next() has just stepped
        // to.
        if (it.fileName().startsWith(".vesk-"))
            found.append(QDir(volume).relativeFilePath(path));
    }
    return found;
}

// Parent and child both go through here, so the run after a kill has the same settings as the
// killed one.
VeskDeviceSyncReport synchronize(const QString& library, const QString& volume)
{
    return VeskDeviceSynchronizer().synchronize(recordsOf(library), volume, true, true,
        QStringLiteral("Vesk Library"), VeskDeviceSyncEncoding::original);
}

} // namespace

TEST(VeskDeviceSyncCrashChild, synchronizesUntilKilled)
{
    const QByteArray library = qgetenv(kLibraryVariable);
    if (library.isEmpty())
        GTEST_SKIP() << "runs only as the child of aKilledRunLeavesNothingAfterTheNext";
    std::puts("start");
    // Flushed at once, since a line still in the buffer would be lost when the process is killed.
    std::fflush(stdout);
    const VeskDeviceSyncReport report
        = synchronize(QString::fromLocal8Bit(library), qEnvironmentVariable(kVolumeVariable));
    std::puts(report.failed == 0 && !report.cancelled ? "done" : "error");
    std::fflush(stdout);
    // _Exit flushes no streams and runs no destructors, so the word above has to be flushed before
    // it.
    std::_Exit(report.failed == 0 ? 0 : 3);
}

TEST(VeskDeviceSyncCrash, aKilledRunLeavesNothingAfterTheNext)
{
    // Keeps a child from starting children of its own.
    if (!qEnvironmentVariableIsEmpty(kLibraryVariable))
        GTEST_SKIP() << "inside the child";
    const QString scratch = makeScratchFolder(QStringLiteral("sync-crash"));
    const QString library = scratch + "/library";
    QList<QByteArray> sources;
    for (const LibraryTrackRecord& record : recordsOf(library)) {
        QByteArray bytes(kFileBytes, Qt::Uninitialized);
        // Random bytes differ from file to file, so a cut-off or mixed-up copy cannot pass for the
        // right one.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        writeSyncSource(record.path, bytes);
        sources.append(bytes);
    }

    test::KillMoments moments;
    // The first run is left to finish, to learn how long a run takes; the
    // kills then fall anywhere within that time.
    qint64 duration = -1;
    int killsLeavingTemporaries = 0;
    // Round 0 is the timed run, rounds 1 to 6 are the kills.
    for (int kill = 0; kill <= kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        // A new volume for each round, so each child starts from an empty one.
        const QString volume = scratch + QStringLiteral("/stick%1").arg(kill);
        QDir().mkpath(volume);
        test::CrashChild child(QStringLiteral("VeskDeviceSyncCrashChild.synchronizesUntilKilled"),
            {{kLibraryVariable, QFile::encodeName(library)}, {kVolumeVariable, QFile::encodeName(volume)}});
        // The duration stays -1 until the first run has been timed.
        if (duration < 0) {
            ASSERT_TRUE(test::runToEnd(child, duration));
            ASSERT_TRUE(child.output().contains("done")) << child.output().toStdString();
            EXPECT_EQ(temporariesBelow(volume), QStringList());
            continue;
        }
        ASSERT_TRUE(test::killAfterStart(child, moments.between(0, int(duration))));
        // Has to be read before the next synchronization, which clears the temporaries.
        const QStringList left = temporariesBelow(volume);
        killsLeavingTemporaries += left.isEmpty() ? 0 : 1;
        std::printf("kill %d: %lld temporaries left\n", kill, static_cast<long long>(left.size()));

        const VeskDeviceSyncReport report = synchronize(library, volume);
        EXPECT_EQ(report.failed, 0);
        EXPECT_EQ(report.removed, 0) << "a temporary is no stray track";
        EXPECT_EQ(temporariesBelow(volume), QStringList());
        const QStringList lines = playlistLines(volume + "/Vesk Library.m3u8").value_or(QStringList());
        ASSERT_EQ(lines.size(), kFiles + 1);
        for (int i = 0; i < kFiles; ++i)
            EXPECT_TRUE(readWholeFile(volume + "/" + lines.at(i + 1)) == sources.at(i)) << lines.at(i + 1).toStdString();
        QDir(volume).removeRecursively();
    }
    // Printed, not checked: whether a kill lands in the middle of a copy depends on timing.
    std::printf("%d of %d kills left a temporary behind\n", killsLeavingTemporaries, kKills);
}
