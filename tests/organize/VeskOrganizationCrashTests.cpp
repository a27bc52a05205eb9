// An organization killed at any moment and then recovered leaves every
// file's bytes exactly once and no hidden work file. The test starts this
// executable again as a child that moves a library until it is killed.

#include "support/library/OrganizationTestLibrary.h"
#include "support/TestFiles.h"

#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskOrganizationTemplate.h"

#include "support/CrashChild.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sched.h>
#include <sys/mount.h>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr const char* kLibraryVariable = "VESK_TEST_ORGANIZE_CRASH_LIBRARY";
constexpr const char* kRootVariable = "VESK_TEST_ORGANIZE_CRASH_ROOT";
constexpr const char* kPointerVariable = "VESK_TEST_ORGANIZE_CRASH_POINTERS";
constexpr int kFiles = 300;
// Each kill is a run of its own; in a sanitizer build one takes about three
// times as long, and 30 of them came within a quarter of the test's time
// limit on a quiet machine. That build looks for memory faults, which a
// dozen runs reach as well; the kill moments are covered by the others.
constexpr int kKills = kSanitizedBuild ? 12 : 30;

// The same library for parent and child: the records follow from the names.
OrganizationTestLibrary makeLibrary(const QString& folder, unsigned seed)
{
    return OrganizationTestLibrary::make(folder, kFiles, 4096, 65536, seed);
}

QList<LibraryTrackRecord> recordsOf(const QString& folder)
{
    QList<LibraryTrackRecord> records;
    for (int i = 0; i < kFiles; ++i) {
        LibraryTrackRecord record;
        record.path = folder + QStringLiteral("/file%1.mp3").arg(i);
        record.id = record.path;
        record.artist = QStringLiteral("Artist %1").arg(i % 7);
        record.album = QStringLiteral("Album %1").arg(i % 13);
        record.title = QStringLiteral("Title %1").arg(i);
        record.trackNumber = i;
        records.append(record);
    }
    return records;
}

} // namespace

TEST(VeskOrganizationCrashChild, movesUntilKilled)
{
    const QByteArray library = qgetenv(kLibraryVariable);
    if (library.isEmpty())
        GTEST_SKIP() << "runs only as the child of killedMovesRecoverToExactlyOneCopy";
    VeskOrganizationOptions options;
    options.pointerFolder = qEnvironmentVariable(kPointerVariable);
    std::puts("start");
    std::fflush(stdout);
    const VeskOrganizationRunResult result = VeskLibraryOrganizer().organize(recordsOf(QString::fromLocal8Bit(library)),
        qEnvironmentVariable(kRootVariable), QString::fromLatin1(kDefaultOrganizationPattern), true, false, {}, options);
    std::puts(result.ok() ? "done" : "error");
    std::fflush(stdout);
    std::_Exit(result.ok() ? 0 : 3);
}

TEST(VeskOrganizationCrash, killedMovesRecoverToExactlyOneCopy)
{
    if (!qEnvironmentVariableIsEmpty(kLibraryVariable))
        GTEST_SKIP() << "inside the child";
    const QString scratch = makeScratchFolder(QStringLiteral("organize-crash"));
    // Every other run moves onto a tmpfs of a mount namespace of this test's
    // own (the children share it), so that files are copied, verified and
    // deleted instead of renamed.
    const QString tmpfs = scratch + "/tmpfs";
    QDir().mkpath(tmpfs);
    const bool acrossFileSystems = ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", QFile::encodeName(tmpfs).constData(), "tmpfs", 0, "size=64m") == 0;
    if (!acrossFileSystems)
        std::printf("no private tmpfs (%s): every run stays on one file system\n", std::strerror(errno));
    const auto unmount = qScopeGuard([&] {
        if (acrossFileSystems)
            ::umount2(QFile::encodeName(tmpfs).constData(), MNT_DETACH);
    });

    test::KillMoments moments;

    // The first run of each kind is left to finish, to learn how long a
    // run takes; the kills then fall anywhere within that time.
    qint64 runMilliseconds[2] = {-1, -1};
    for (int kill = 0; kill < kKills + 2; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const bool across = acrossFileSystems && kill % 2 == 1;
        qint64& duration = runMilliseconds[across ? 1 : 0];
        const QString run = scratch + QStringLiteral("/run%1").arg(kill);
        const QString root = (across ? tmpfs : run) + QStringLiteral("/root%1").arg(kill);
        const QString pointers = run + "/pointers";
        QDir().mkpath(pointers);
        const auto cleanUp = qScopeGuard([&] {
            QDir(run).removeRecursively();
            QDir(root).removeRecursively();
        });
        const OrganizationTestLibrary library = makeLibrary(run + "/library", moments.seed() + kill);
        QHash<QByteArray, QString> sources;
        for (const LibraryTrackRecord& record : library.records)
            sources.insert(fileDigest(record.path), record.path);

        test::CrashChild child(QStringLiteral("VeskOrganizationCrashChild.movesUntilKilled"),
            {{kLibraryVariable, QFile::encodeName(library.folder)}, {kRootVariable, QFile::encodeName(root)},
                {kPointerVariable, QFile::encodeName(pointers)}});
        if (duration < 0) {
            ASSERT_TRUE(test::runToEnd(child, duration));
        } else {
            ASSERT_TRUE(test::killAfterStart(child, moments.between(0, int(duration))));
        }

        const QList<VeskOrganizationRunResult> recovered = VeskLibraryOrganizer::recoverUnfinishedRuns(pointers);
        for (const VeskOrganizationRunResult& result : recovered)
            ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
        EXPECT_EQ(QDir(pointers).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(hiddenWorkFiles(root), QStringList());

        const QHash<QByteArray, int> census = digestCensus({library.folder, root}, QStringLiteral("Vesk-Organization"));
        std::printf("kill %d (%s): %lld of %d files in the library\n", kill, across ? "tmpfs" : "same file system",
            static_cast<long long>(QDir(library.folder).entryList(QDir::Files).size()), kFiles);
        for (auto it = sources.begin(); it != sources.end(); ++it)
            EXPECT_EQ(census.value(it.key()), 1) << it.value().toStdString();

        // The undo of the recovered run puts every moved file back (checked
        // after every fifth kill: an undo takes as long as a run).
        if (kill % 5 != 0)
            continue;
        const QStringList manifests = QDir(root).entryList({QStringLiteral("Vesk-Organization-Manifest-*.json")});
        ASSERT_LE(manifests.size(), 1);
        if (manifests.isEmpty()) {
            // Killed before the run began: nothing was touched.
            for (auto it = sources.begin(); it != sources.end(); ++it)
                EXPECT_EQ(fileDigest(it.value()), it.key()) << it.value().toStdString();
            continue;
        }
        VeskResult<VeskOrganizationUndoReport> undone = VeskLibraryOrganizer().undo(root + "/" + manifests.first());
        ASSERT_TRUE(undone.ok()) << undone.error().message.toStdString();
        for (auto it = sources.begin(); it != sources.end(); ++it)
            EXPECT_EQ(fileDigest(it.value()), it.key()) << it.value().toStdString();
        EXPECT_EQ(hiddenWorkFiles(root), QStringList());
    }
}
