/*
 * Checks what happens to podcast files on disk: the audit that compares recorded downloads with
 * the folder, and the sweep that removes files of interrupted downloads. Helpers create files of a
 * known size and set their times back, as the sweep goes by name and age. The last test ties this
 * together with a real crash: it starts this same program as a child, kills it during a transfer,
 * and lets a new store clear up. Parent and child agree through environment variables, so the
 * child's test skips itself in an ordinary run.
 */
#include <podcasts/PodcastDefaultFeeds.h>
#include <podcasts/PodcastLeftoverSweep.h>
#include <podcasts/PodcastStorageAudit.h>
#include <podcasts/PodcastStore.h>
#include <podcasts/PodcastDownloadService.h>

#include <core/VeskAppFolders.h>
#include <core/VeskTaskContext.h>
#include <core/VeskUuid.h>
#include <platform/VeskPreferences.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "support/LoopbackHttpServer.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <utime.h>

using namespace vesk;
using Connection = test::LoopbackHttpServer::Connection;

namespace {

// Missing parent folders are created first, so tests can name a nested path directly. A failed
// assertion here returns from the helper alone; the calling test runs on.
void writeFile(const QString& path, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(size, 'x'));
}

// Sets access and modification time to the given number of seconds before now. It has to follow
// the last write to the file, since writing brings the modification time up to the present.
void age(const QString& path, qint64 seconds)
{
    const time_t when = std::time(nullptr) - time_t(seconds);
    const struct utimbuf times {when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

// Adds one episode per path, with its index as id, so that two paths naming the same file still
// belong to two separate episodes.
PodcastSubscription withDownloads(const QStringList& paths)
{
    PodcastSubscription subscription
        = *PodcastDefaultFeeds::defaultSubscription(QStringLiteral("https://feeds.example/a"), QStringLiteral("A"));
    for (qsizetype n = 0; n < paths.size(); ++n)
        subscription.episodes.append(PodcastEpisode::make(QString::number(n), QStringLiteral("e"),
            QUrl(QStringLiteral("https://media.example/%1").arg(n)), std::nullopt, std::nullopt, QString(), false,
            paths[n]));
    return subscription;
}

// The kill test sets these variables for its child process, and the child's test reads them. An
// unset folder is what marks an ordinary run.
const char* const kChildFolderVariable = "VESK_PODCAST_KILL_CHILD_FOLDER";
const char* const kChildURLVariable = "VESK_PODCAST_KILL_CHILD_URL";
const char* const kChildCacheVariable = "VESK_PODCAST_KILL_CHILD_CACHE";

} // namespace

TEST(PodcastStorageAudit, CountsReferencedOrphanAndLinkedFiles)
{
    const QString root = test::makeScratchFolder(QStringLiteral("audit"));
    const QString downloads = root + QStringLiteral("/Podcast Downloads");
    const QString show = downloads + QStringLiteral("/") + makeUuidString();
    writeFile(show + QStringLiteral("/good.mp3"), 10);
    writeFile(show + QStringLiteral("/empty.mp3"), 0);
    writeFile(root + QStringLiteral("/outside.mp3"), 5);
    // A directory under an episode's name: something exists at that path, but it must not pass for
    // a downloaded file.
    QDir().mkpath(show + QStringLiteral("/folder.mp3"));
    ASSERT_TRUE(QFile::link(show + QStringLiteral("/good.mp3"), show + QStringLiteral("/link.mp3")));
    // Orphans: a staging file, a hidden file, a zero-byte file, and more.
    writeFile(show + QStringLiteral("/.vesk-podcast-") + makeUuidString() + QStringLiteral(".mp3"), 7);
    writeFile(show + QStringLiteral("/.hidden"), 3);
    writeFile(show + QStringLiteral("/zero"), 0);
    for (int i = 0; i < 6; ++i)
        writeFile(downloads + QStringLiteral("/other/o%1").arg(i), 1);
    // Whatever a link inside points to is not walked.
    const QString elsewhere = test::makeScratchFolder(QStringLiteral("elsewhere"));
    writeFile(elsewhere + QStringLiteral("/not-walked"), 100);
    ASSERT_TRUE(QFile::link(elsewhere, downloads + QStringLiteral("/linked")));

    // Six paths are recorded, but the second differs from the first just by a "/./" step, so they
    // count as five files.
    const QList<PodcastSubscription> list{withDownloads({show + QStringLiteral("/good.mp3"),
        show + QStringLiteral("/./good.mp3"), show + QStringLiteral("/empty.mp3"), root + QStringLiteral("/outside.mp3"),
        show + QStringLiteral("/link.mp3"), show + QStringLiteral("/folder.mp3")})};
    const VeskResult<PodcastStorageAuditReport> report = PodcastStorageAudit::audit(list, 2, downloads);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->referencedDownloads, 5);
    EXPECT_EQ(report->healthyDownloads, 1);
    // The four are the empty file, the one outside the downloads folder, the link and the
    // directory. Only good.mp3 with its 10 bytes remains healthy, which also makes up the total.
    EXPECT_EQ(report->missingReferencedDownloads, 4);
    EXPECT_EQ(report->totalBytes, 10);
    // Three files in the show's folder and six under other make nine. The empty episode file and
    // the link are not orphans because an episode records them, and the linked folder's 100 bytes
    // are missing from the sum because it is not entered.
    EXPECT_EQ(report->orphanFiles, 9);
    EXPECT_EQ(report->orphanBytes, 7 + 3 + 6);
    // The report names at most eight of the nine as examples, while the counts above cover them
    // all.
    EXPECT_EQ(report->orphanExamples.size(), 8);
    EXPECT_EQ(report->activeDownloads, 2);

    // Without the folder every reference is missing and nothing is orphaned.
    const VeskResult<PodcastStorageAuditReport> none
        = PodcastStorageAudit::audit(list, -1, root + QStringLiteral("/none"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->missingReferencedDownloads, 5);
    EXPECT_EQ(none->orphanFiles, 0);
    // The count of -1 passed in comes out as zero.
    EXPECT_EQ(none->activeDownloads, 0);

    std::stop_source stop;
    stop.request_stop();
    // The scope puts the stopped token in force for the calls that follow, and the audit then
    // fails instead of giving a partial report. It lasts to the end of the test, so this check has
    // to stay last.
    VeskTaskContext::Scope scope(stop.get_token());
    EXPECT_FALSE(PodcastStorageAudit::audit(list, 0, downloads));
}

TEST(PodcastLeftoverSweep, RemovesOnlyOldLeftovers)
{
    const QString temporary = test::makeScratchFolder(QStringLiteral("tmp"));
    const QString downloads = test::makeScratchFolder(QStringLiteral("dl"));
    const QString show = downloads + QStringLiteral("/") + makeUuidString();
    const QStringList old{temporary + QStringLiteral("/VeskNetwork-A.tmp"), show + QStringLiteral("/.vesk-podcast-A.mp3")};
    // The first two have leftover names but are new. The other two are made old below but have
    // ordinary names. A file must meet both conditions to be removed.
    const QStringList kept{temporary + QStringLiteral("/VeskNetwork-B.tmp"), show + QStringLiteral("/.vesk-podcast-B.mp3"),
        temporary + QStringLiteral("/other.tmp"), show + QStringLiteral("/episode.mp3")};
    for (const QString& path : old + kept)
        writeFile(path, 2);
    for (const QString& path : old)
        age(path, 2 * 86'400);
    age(kept[2], 2 * 86'400);
    age(kept[3], 2 * 86'400);
    EXPECT_EQ(PodcastLeftoverSweep::sweep(temporary, downloads), 2);
    for (const QString& path : old)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

    // A run that holds the single-instance lock sweeps every leftover older
    // than itself, however young, and none of its own.
    age(kept[0], 60);
    age(kept[1], 60);
    // Linux file systems commonly stamp files from the coarse clock. A finer clock could read
    // slightly later than the stamp of a file written just afterwards, and that file would then
    // look older than the run.
    timespec runStart {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &runStart);
    // Written after the start was taken, so its time is equal or later. Equal must count as not
    // before, or the run would remove its own file.
    const QString ours = temporary + QStringLiteral("/VeskNetwork-C.tmp");
    writeFile(ours, 2);
    EXPECT_EQ(PodcastLeftoverSweep::sweepChangedBefore(temporary, downloads, runStart), 2);
    for (const QString& path : {kept[0], kept[1]})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : {kept[2], kept[3], ours})
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// Runs only as the child of the test below: downloads an episode that never
// finishes until it is killed.
TEST(PodcastDownloadKillChild, downloadsUntilKilled)
{
    const QString folder = QString::fromLocal8Bit(qgetenv(kChildFolderVariable));
    if (folder.isEmpty())
        GTEST_SKIP() << "only run as the child of a kill test";
    // Puts the parent's cache folder in force, so that the temporary file lands where the parent
    // is watching. This must come before the download begins.
    qputenv("XDG_CACHE_HOME", qgetenv(kChildCacheVariable));
    PodcastDownloadService service(folder + QStringLiteral("/Podcast Downloads"));
    const QUrl url(QString::fromLocal8Bit(qgetenv(kChildURLVariable)));
    service.downloadEpisode(PodcastEpisode::make(QStringLiteral("k"), QStringLiteral("k"), url, std::nullopt,
                                std::nullopt, QString(), false, std::nullopt),
        QUuid::createUuid(), {}, [](VeskResult<QString>) {});
    // Keeps the process alive while the transfer runs, and ends it after a minute should the
    // parent fail to kill it.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(PodcastLeftoverSweep, KilledDownloadIsSweptAtTheNextStart)
{
    // Promises 100,000,000 bytes, sends 65,536 and then holds the connection open. The child thus
    // has some data on disk and a transfer that cannot complete.
    test::LoopbackHttpServer server([](Connection& connection) {
        connection.send(test::LoopbackHttpServer::head(200, {{"Content-Length", "100000000"}}) + QByteArray(65536, 'k'));
        connection.waitForClientClose(std::chrono::seconds(30));
    });
    ASSERT_TRUE(server.isListening());
    const QString folder = test::makeScratchFolder(QStringLiteral("kill"));
    const VeskResult<QString> temporary = VeskAppFolders::privateTemporaryDirectory();
    ASSERT_TRUE(temporary);
    // The folder may already hold files from elsewhere. Remembering them lets the wait below
    // single out the one the child creates.
    const QStringList before = QDir(*temporary).entryList({QStringLiteral("VeskNetwork-*")}, QDir::Files);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolderVariable), folder);
    environment.insert(QString::fromLatin1(kChildURLVariable), server.url(QStringLiteral("/k.mp3")).toString());
    environment.insert(QString::fromLatin1(kChildCacheVariable), qEnvironmentVariable("XDG_CACHE_HOME"));
    child.setProcessEnvironment(environment);
    // Runs this same executable with a filter that selects the child's test alone.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=PodcastDownloadKillChild.downloadsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    QStringList leftovers;
    // Waits for a new file that also has content, since a name alone could appear before the first
    // bytes are written.
    ASSERT_TRUE(test::waitUntil([&] {
        leftovers = QDir(*temporary).entryList({QStringLiteral("VeskNetwork-*")}, QDir::Files);
        for (const QString& name : before)
            leftovers.removeAll(name);
        return !leftovers.isEmpty() && QFileInfo(*temporary + QLatin1Char('/') + leftovers[0]).size() > 0;
    }));
    child.kill(); // SIGKILL, in the middle of the transfer
    // The process must be gone before the file's time is set back, as a late write would make it
    // look new again.
    child.waitForFinished();
    const QString leftover = *temporary + QLatin1Char('/') + leftovers[0];
    ASSERT_TRUE(QFileInfo::exists(leftover));
    // The kill came while the data was still in the temporary folder, so a staging file is made by
    // hand to cover the other place where leftovers lie.
    const QString staging = folder + QStringLiteral("/Podcast Downloads/") + makeUuidString()
        + QStringLiteral("/.vesk-podcast-") + makeUuidString() + QStringLiteral(".mp3");
    writeFile(staging, 10);
    // A day later the next start of the store sweeps both.
    age(leftover, 86'400 + 60);
    age(staging, 86'400 + 60);
    VeskPreferences preferences(folder + QStringLiteral("/preferences.json"));
    preferences.setInteger(QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey), 2);
    PodcastStore store(folder, preferences);
    // Creating the store is enough to start the sweep, but the files may vanish after the
    // constructor has returned, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(leftover) && !QFileInfo::exists(staging); }));
}
