// What survives when the writer dies or the disk fills up. These tests start
// the test executable again as a child (selected by a gtest filter and told
// what to do by an environment variable): the child writes, the parent kills
// it or limits its space, then checks what is on disk.

#include "VeskPersistenceTestSupport.h"
#include "support/CrashChild.h"

#include "core/VeskPersistenceLoad.h"
#include "core/VeskUuid.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace vesk;
using namespace vesk::test;
namespace P = vesk::VeskAtomicPersistence;

namespace {

constexpr qint64 kLimit = 4 * 1024 * 1024;
constexpr int kKills = 30;
constexpr const char* kCrashFolderVariable = "VESK_TEST_CRASH_WRITER_FOLDER";
constexpr const char* kFullDiskFolderVariable = "VESK_TEST_FULL_DISK_FOLDER";
constexpr const char* kLargeWriterFolderVariable = "VESK_TEST_LARGE_WRITER_FOLDER";
constexpr qint64 kLargeDocumentBytes = 24 * 1024 * 1024;
constexpr int kCannotMountExitCode = 77;

// A self-checking state document: its payload depends on its generation and
// carries its own digest, so a torn or mixed file never decodes.
QByteArray generationDocument(qint64 generation, qsizetype payloadBytes)
{
    QByteArray payload;
    payload.reserve(payloadBytes);
    const QByteArray unit = QByteArray::number(generation) + ',';
    while (payload.size() < payloadBytes)
        payload.append(unit);
    return QJsonDocument(QJsonObject{
                             {"generation", generation},
                             {"payload", QString::fromLatin1(payload)},
                             {"check", QString::fromLatin1(VeskSha256::toHex(VeskSha256::digest(payload)))},
                         })
        .toJson(QJsonDocument::Compact);
}

VeskResult<qint64> decodeGeneration(const QByteArray& bytes)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
    if (!parsed.isObject())
        return VeskError::decoding({});
    const QJsonObject object = parsed.object();
    const QByteArray payload = object.value("payload").toString().toLatin1();
    if (VeskSha256::toHex(VeskSha256::digest(payload)) != object.value("check").toString().toLatin1())
        return VeskError::decoding({});
    return static_cast<qint64>(object.value("generation").toDouble());
}

VeskResult<qint64> decodeCandidate(const VeskPersistenceCandidate& candidate)
{
    return decodeGeneration(candidate.data);
}

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Starts this test executable running one test with `variable` set to `folder`.
std::unique_ptr<test::CrashChild> startChild(const QString& testName, const char* variable, const QString& folder,
    const QStringList& wrapper = {})
{
    // A killed child cannot remove its scratch home: keep it inside ours.
    return std::make_unique<test::CrashChild>(testName,
        test::CrashChild::Environment{{variable, QFile::encodeName(folder)},
            {"TMPDIR", QFile::encodeName(makeScratchFolder(QStringLiteral("child-home")))}},
        wrapper);
}

} // namespace

// The child: loads what is on disk and writes newer generations until killed,
// reporting each finished write on standard output.
TEST(VeskAtomicWriteCrashChild, writesUntilKilled)
{
    const QByteArray folder = qgetenv(kCrashFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of killedWritersLeaveOldOrNewContent";
    const QString destination = QString::fromLocal8Bit(folder) + QStringLiteral("/state.json");
    const auto loaded = loadPersistedState<qint64>(destination, kLimit, decodeCandidate);
    qint64 generation = loaded.state.value_or(0);
    say("start " + QByteArray::number(generation));
    std::mt19937 sizes(static_cast<unsigned>(generation));
    for (;;) {
        ++generation;
        const QByteArray document = generationDocument(generation, 50'000 + sizes() % 250'000);
        if (VeskStatus written = P::write(document, destination, kLimit); !written) {
            say("error " + written.error().message.toUtf8());
            std::_Exit(3);
        }
        say("done " + QByteArray::number(generation));
    }
}

TEST(VeskAtomicWriteCrash, killedWritersLeaveOldOrNewContent)
{
    if (!qEnvironmentVariableIsEmpty(kCrashFolderVariable))
        GTEST_SKIP() << "inside the child";
    const QString folder = makeScratchFolder(QStringLiteral("crash"));
    const QString primary = folder + QStringLiteral("/state.json");
    const QString backup = folder + QStringLiteral("/.state.json.backup");
    std::random_device seedSource;
    const unsigned seed = seedSource();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    qint64 onDisk = 0;
    int killsWithProgress = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::unique_ptr<test::CrashChild> child
            = startChild(QStringLiteral("VeskAtomicWriteCrashChild.writesUntilKilled"), kCrashFolderVariable, folder);
        ASSERT_TRUE(child->started());
        ASSERT_TRUE(child->waitForOutput("start ", 30'000)) << child->output().toStdString();
        // Let a random number of writes finish first, so that progress does
        // not depend on how fast this machine writes, then kill at a random
        // moment of the next one.
        const int writesFirst = std::uniform_int_distribution<int>(0, 2)(random);
        ASSERT_TRUE(child->waitForOutput(
            [writesFirst](const QByteArray& written) { return written.count("done ") >= writesFirst; }, 30'000))
            << child->output().toStdString();
        QThread::usleep(std::uniform_int_distribution<int>(0, 20'000)(random));
        ASSERT_TRUE(child->kill()); // SIGKILL
        const QByteArray output = child->output();
        ASSERT_FALSE(output.contains("error ")) << output.toStdString();

        qint64 started = -1;
        qint64 lastDone = -1;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("start "))
                started = line.mid(6).toLongLong();
            else if (line.startsWith("done "))
                lastDone = line.mid(5).toLongLong();
        }
        ASSERT_EQ(started, onDisk);
        const qint64 completed = lastDone >= 0 ? lastDone : started;
        if (lastDone >= 0)
            ++killsWithProgress;

        // Every copy on disk is whole, and the state is the last finished
        // write or the one that was under way.
        if (completed > 0) {
            auto primaryGeneration = decodeGeneration(readBytes(primary));
            ASSERT_TRUE(primaryGeneration.ok()) << "primary torn or missing";
            EXPECT_TRUE(*primaryGeneration == completed || *primaryGeneration == completed + 1);
        }
        if (exists(backup)) {
            EXPECT_TRUE(decodeGeneration(readBytes(backup)).ok()) << "backup torn";
        }
        // Each run's first write swept what the run before it left: at most
        // the temporary files of the one write that was killed remain.
        EXPECT_LE(namesStartingWith(folder, QStringLiteral(".vesk-staging-")).size(), 1);
        EXPECT_LE(namesStartingWith(folder, QStringLiteral(".vesk-backup-staging-")).size(), 1);
        const auto loaded = loadPersistedState<qint64>(primary, kLimit, decodeCandidate);
        EXPECT_FALSE(loaded.report.usedBackup);
        EXPECT_FALSE(loaded.report.refusedExistingData);
        if (completed > 0) {
            ASSERT_TRUE(loaded.state.has_value());
        }
        if (loaded.state) {
            EXPECT_TRUE(*loaded.state == completed || *loaded.state == completed + 1) << *loaded.state;
            onDisk = *loaded.state;
        }
    }
    EXPECT_GT(onDisk, 0);
    EXPECT_GT(killsWithProgress, 0);
}

// The child: saves large documents into its folder until killed, so that
// most of the time a staging file is being written.
TEST(VeskAtomicWriteCrashChild, writesLargeDocumentsUntilKilled)
{
    const QByteArray folder = qgetenv(kLargeWriterFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of theNextRunRemovesWhatAKilledWriterLeft";
    const QString destination = QString::fromLocal8Bit(folder) + QStringLiteral("/large.json");
    say("start 0");
    for (char generation = 'a';; generation = generation == 'z' ? 'a' : char(generation + 1)) {
        if (VeskStatus written = P::write(QByteArray(kLargeDocumentBytes, generation), destination, kLargeDocumentBytes);
            !written) {
            say("error " + written.error().message.toUtf8());
            std::_Exit(3);
        }
    }
}

TEST(VeskAtomicWriteCrash, theNextRunRemovesWhatAKilledWriterLeft)
{
    if (!qEnvironmentVariableIsEmpty(kLargeWriterFolderVariable))
        GTEST_SKIP() << "inside the child";
    const QString folder = makeScratchFolder(QStringLiteral("killed-writer"));
    QStringList left;
    // A kill may land between two writes; it is tried again then.
    for (int attempt = 0; attempt < 5 && left.isEmpty(); ++attempt) {
        const std::unique_ptr<test::CrashChild> child = startChild(
            QStringLiteral("VeskAtomicWriteCrashChild.writesLargeDocumentsUntilKilled"), kLargeWriterFolderVariable, folder);
        ASSERT_TRUE(test::waitUntil([&] { return !namesStartingWith(folder, QStringLiteral(".vesk-staging-")).isEmpty(); },
            std::chrono::seconds(30)))
            << child->output().toStdString();
        ASSERT_TRUE(child->kill()); // SIGKILL
        ASSERT_FALSE(child->output().contains("error "));
        left = namesStartingWith(folder, QStringLiteral(".vesk-staging-"));
    }
    ASSERT_FALSE(left.isEmpty()) << "no write was caught under way";

    // A writer that is still at work holds its staging file (through an open
    // file of its own, as another process would).
    const QString live = folder + QStringLiteral("/.vesk-staging-") + makeUuidString();
    writeBytes(live, "still being written");
    const int liveDescriptor = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveDescriptor, 0);
    ASSERT_EQ(::flock(liveDescriptor, LOCK_SH), 0);

    // This process has not written into the folder yet: its first write is
    // the next run's first write.
    const QString destination = folder + QStringLiteral("/large.json");
    ASSERT_TRUE(P::write("next run", destination, kLargeDocumentBytes).ok());
    ::close(liveDescriptor);

    EXPECT_EQ(readBytes(destination), "next run");
    EXPECT_EQ(namesStartingWith(folder, QStringLiteral(".vesk-staging-")), QStringList{QFileInfo(live).fileName()});
    EXPECT_TRUE(namesStartingWith(folder, QStringLiteral(".vesk-backup-staging-")).isEmpty());
    EXPECT_TRUE(namesStartingWith(folder, QStringLiteral(".vesk-replaced-")).isEmpty());
}

// Sweeps of the folder by another process while a writer saves again and
// again: the writer's staging files, backup staging files and rollback
// copies are all held, so every save goes through.
TEST(VeskAtomicWriteCrash, aSweepNeverTakesTheFilesOfALiveWriter)
{
    if (!qEnvironmentVariableIsEmpty(kLargeWriterFolderVariable))
        GTEST_SKIP() << "inside the child";
    const QString folder = makeScratchFolder(QStringLiteral("live-writer"));
    const std::unique_ptr<test::CrashChild> child = startChild(
        QStringLiteral("VeskAtomicWriteCrashChild.writesLargeDocumentsUntilKilled"), kLargeWriterFolderVariable, folder);
    ASSERT_TRUE(child->started());
    const QString destination = P::standardizedPath(folder);
    int sweepsDuringWrites = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    // At least three seconds and a good number of sweeps while files are being
    // written, however slowly a loaded machine starts the child.
    constexpr int kWantedSweepsDuringWrites = 200;
    while ((elapsed.elapsed() < 3'000 || sweepsDuringWrites < kWantedSweepsDuringWrites) && elapsed.elapsed() < 60'000
        && child->running()) {
        {
            std::lock_guard guard(P::DirectoryMaintenanceThrottle::shared().lock());
            P::DirectoryMaintenanceThrottle::shared().forget(destination);
        }
        if (!namesStartingWith(folder, QStringLiteral(".vesk-")).isEmpty())
            ++sweepsDuringWrites;
        P::removeStaleStagingFiles(folder);
    }
    const bool stillRunning = child->running();
    ASSERT_TRUE(child->kill());
    const QByteArray output = child->output();
    EXPECT_TRUE(stillRunning) << output.toStdString();
    EXPECT_FALSE(output.contains("error ")) << output.toStdString();
    EXPECT_GT(sweepsDuringWrites, 0);
}

namespace {

// Fills the space of `folder` while saves go on: a save that does not fit
// fails and leaves the saved state and its backup as they were; once space
// is back, saving works again. `fill` takes the remaining space away.
void checkSavesFailCleanlyWithoutSpace(const QString& folder, int expectedErrno, const std::function<void()>& fill)
{
    const QString primary = folder + QStringLiteral("/state.json");
    const QString backup = folder + QStringLiteral("/.state.json.backup");
    const QByteArray first = generationDocument(1, 40'000);
    const QByteArray second = generationDocument(2, 40'000);
    ASSERT_TRUE(P::write(first, primary, kLimit).ok());
    ASSERT_TRUE(P::write(second, primary, kLimit).ok());

    const QByteArray tooLarge = generationDocument(3, 200'000);
    VeskStatus failed = P::write(tooLarge, primary, kLimit);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().isPosix(expectedErrno)) << failed.error().message.toStdString();
    EXPECT_EQ(readBytes(primary), second);
    EXPECT_EQ(readBytes(backup), first);
    EXPECT_TRUE(namesStartingWith(folder, ".vesk-").isEmpty()) << namesStartingWith(folder, ".vesk-").join(' ').toStdString();

    const QByteArray third = generationDocument(3, 40'000);
    ASSERT_TRUE(P::write(third, primary, kLimit).ok());
    EXPECT_EQ(readBytes(primary), third);
    EXPECT_EQ(readBytes(backup), second);

    fill();
    VeskStatus full = P::write(generationDocument(4, 40'000), primary, kLimit);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(readBytes(primary), third);
    EXPECT_EQ(readBytes(backup), second);
    const auto loaded = loadPersistedState<qint64>(primary, kLimit, decodeCandidate);
    EXPECT_EQ(loaded.state, 3);
}

} // namespace

// The child: mounts a 256 KiB tmpfs over its folder (it runs in its own
// mount namespace) and saves into it until the space runs out.
TEST(VeskAtomicWriteFullDiskChild, savesIntoASmallFileSystem)
{
    const QByteArray folder = qgetenv(kFullDiskFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of aFullDiskLeavesTheSavedStateIntact";
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
        say("cannot mount: " + QByteArray(std::strerror(errno)));
        std::_Exit(kCannotMountExitCode);
    }
    const QString path = QString::fromLocal8Bit(folder);
    checkSavesFailCleanlyWithoutSpace(path, ENOSPC, [&] {
        QFile filler(path + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    });
}

TEST(VeskAtomicWriteFullDisk, aFullDiskLeavesTheSavedStateIntact)
{
    if (!qEnvironmentVariableIsEmpty(kFullDiskFolderVariable))
        GTEST_SKIP() << "inside the child";
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare(1) to give the test its own mount namespace";
    const QString folder = makeScratchFolder(QStringLiteral("full-disk"));
    const std::unique_ptr<test::CrashChild> child = startChild(QStringLiteral("VeskAtomicWriteFullDiskChild.savesIntoASmallFileSystem"),
        kFullDiskFolderVariable, folder, {unshare, QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")});
    ASSERT_TRUE(child->waitForExit(120'000));
    const QByteArray output = child->output();
    if (child->exitCode() == kCannotMountExitCode || output.contains("unshare: "))
        GTEST_SKIP() << "this machine does not allow a private tmpfs mount: " << output.trimmed().toStdString();
    EXPECT_TRUE(child->exitedNormally());
    EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
}

// Where no file system can be mounted, a file size limit shows the same: a
// write that cannot complete (EFBIG) leaves the saved state intact.
TEST(VeskAtomicWriteFullDisk, aFileSizeLimitLeavesTheSavedStateIntact)
{
    const QString folder = makeScratchFolder(QStringLiteral("size-limit"));
    struct rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = original;
    limited.rlim_cur = 100'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    checkSavesFailCleanlyWithoutSpace(folder, EFBIG, [] {
        struct rlimit none {};
        ::getrlimit(RLIMIT_FSIZE, &none);
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    });

    ::setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);
}
