// Bulk downloads and the end of the process: the list reaches the disk while
// downloads keep ending, a quit records or removes every transfer, a kill
// leaves no file for a transfer that never started, and the next start
// sweeps what a killed run left.

#include <podcasts/PodcastDefaultFeeds.h>
#include <podcasts/PodcastDownloadService.h>
#include <podcasts/PodcastLeftoverSweep.h>
#include <podcasts/PodcastStore.h>
#include <podcasts/PodcastStoreFile.h>

#include <core/VeskAppFolders.h>
#include <core/VeskUuid.h>
#include <platform/VeskPreferences.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <functional>
#include <thread>

#include "PodcastEpisodeServer.h"
#include "support/CrashChild.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace std::chrono_literals;
using test::PodcastEpisodeServer;
using test::waitUntil;

namespace {

const char* const kChildFolderVariable = "VESK_PODCAST_BULK_CHILD_FOLDER";
const char* const kChildCacheVariable = "VESK_PODCAST_BULK_CHILD_CACHE";
const char* const kChildEpisodesVariable = "VESK_PODCAST_BULK_CHILD_EPISODES";

QString temporaryFolder()
{
    return VeskAppFolders::privateTemporaryDirectory().valueOr(QString());
}

QStringList temporaryFiles()
{
    return QDir(temporaryFolder()).entryList({QStringLiteral("VeskNetwork-*")}, QDir::Files | QDir::Hidden);
}

// Files the store has moved out of the temporary folder: bodies in place
// under the downloads folder (and any still staged there).
qsizetype placedFiles(const QString& dataFolder)
{
    qsizetype count = 0;
    QDirIterator files(PodcastStoreFile::downloadsDirectoryPath(dataFolder), QDir::Files | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

QStringList without(QStringList list, const QStringList& removed)
{
    for (const QString& name : removed)
        list.removeAll(name);
    return list;
}

// Polls without turning the event loop: what the store's thread would see
// only on its next turn stays queued.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A subscription of `media` episode addresses ("e0", "e1", … in order).
PodcastSubscription showOf(const QList<QUrl>& media, const QUrl& feed)
{
    QList<PodcastEpisode> episodes;
    for (qsizetype i = 0; i < media.size(); ++i) {
        const QString id = QStringLiteral("e%1").arg(i);
        episodes.append(PodcastEpisode::make(id, QStringLiteral("Episode ") + id, media[i], std::nullopt, std::nullopt,
            QString(), false, std::nullopt));
    }
    // The feed lies on a loopback host too: a feed from the internet could
    // not name loopback episodes.
    PodcastSubscription subscription = *PodcastDefaultFeeds::defaultSubscription(feed.toString(), QStringLiteral("Bulk"));
    subscription.episodes = episodes;
    return subscription;
}

// What a data folder holds for one subscription: the episode files in place,
// the staging files beside them, and the files the saved list records.
struct DataFolder {
    QString path;
    QUuid subscriptionID;

    QString subscriptionFolder() const
    {
        return PodcastStoreFile::downloadsDirectoryPath(path) + QLatin1Char('/') + uuidString(subscriptionID);
    }
    QStringList episodeFiles() const
    {
        QStringList files = QDir(subscriptionFolder()).entryList(QDir::Files, QDir::Name);
        return files;
    }
    QStringList stagingFiles() const
    {
        return QDir(subscriptionFolder())
            .entryList({QLatin1String(PodcastDownloadService::kStagingPrefix) + QLatin1Char('*')},
                QDir::Files | QDir::Hidden);
    }
    QStringList recordedFiles() const
    {
        const PodcastStoreFile::LoadedList saved = PodcastStoreFile::load(PodcastStoreFile::storageFilePath(path),
            PodcastStoreFile::downloadsDirectoryPath(path));
        QStringList names;
        for (const PodcastSubscription& subscription : saved.subscriptions) {
            for (const PodcastEpisode& episode : subscription.episodes) {
                if (episode.downloadedPath)
                    names.append(QFileInfo(*episode.downloadedPath).fileName());
            }
        }
        names.sort();
        return names;
    }
};

// A store over a folder of its own, subscribed to `media`.
struct BulkStore {
    explicit BulkStore(const QList<QUrl>& media, const QUrl& feed, const QString& folder = test::makeScratchFolder(QStringLiteral("bulk")))
        : data{folder, {}}
        , preferences(folder + QStringLiteral("/preferences.json"))
    {
        preferences.setInteger(QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey), 2);
        store = std::make_unique<PodcastStore>(folder, preferences);
        const PodcastSubscription show = showOf(media, feed);
        data.subscriptionID = show.id;
        for (const PodcastEpisode& episode : show.episodes)
            ids.insert(episode.id);
        store->setSubscriptions({show});
    }

    DataFolder data;
    VeskPreferences preferences;
    std::unique_ptr<PodcastStore> store;
    QSet<QString> ids;
};

// Lets `count` held episodes finish, each once it is being sent (a waiting
// transfer may start in any order).
bool releaseRunning(PodcastEpisodeServer& episodes, int count)
{
    QSet<QByteArray> released;
    return pollUntil([&] {
        for (const QByteArray& name : episodes.held()) {
            if (released.size() < count && !released.contains(name)) {
                episodes.release(name);
                released.insert(name);
            }
        }
        return released.size() == count;
    });
}

QList<QUrl> episodeURLs(const PodcastEpisodeServer& episodes, const char* kind, int count, int first = 0)
{
    QList<QUrl> urls;
    for (int i = first; i < first + count; ++i)
        urls.append(episodes.server.url(QStringLiteral("/%1/e%2.mp3").arg(QLatin1String(kind)).arg(i)));
    return urls;
}

} // namespace

// Downloads that keep ending never let the 0.4 s save delay run out; the
// list still reaches the disk within the longest wait after the first of
// them, while others are still running.
TEST(PodcastBulkDownload, TheListIsSavedWithinTheLongestWaitWhileDownloadsKeepEnding)
{
    constexpr int kCount = 16;
    PodcastEpisodeServer episodes;
    ASSERT_TRUE(episodes.server.isListening());
    BulkStore bulk(episodeURLs(episodes, "held", kCount), episodes.server.url(QStringLiteral("/feed")));
    PodcastStore& store = *bulk.store;
    qint64 now = 0;
    store.setClock([&now] { return now; });
    store.downloadEpisodes(bulk.data.subscriptionID, bulk.ids);

    // One download ends at a time, 0.6 s apart by the store's clock and far
    // less than 0.4 s apart by the real one.
    constexpr qint64 kStep = 600;
    int endedBeforeTheSave = 0;
    for (int i = 0; i < kCount && store.completedWriteCount() == 0; ++i) {
        ASSERT_TRUE(releaseRunning(episodes, 1));
        ASSERT_TRUE(waitUntil([&] { return store.downloadingEpisodeKeys().size() == kCount - i - 1; })) << i;
        endedBeforeTheSave = i + 1;
        now += kStep;
        // The save is due at once when the longest wait has passed; before
        // that, a moment for an early one.
        const bool due = i * kStep >= PodcastStore::kLongestSaveWaitMilliseconds;
        waitUntil([&] { return store.completedWriteCount() > 0; }, due ? 10000ms : 50ms);
    }
    EXPECT_GE(store.completedWriteCount(), 1u);
    EXPECT_LE(endedBeforeTheSave, PodcastStore::kLongestSaveWaitMilliseconds / kStep + 3);
    EXPECT_LT(endedBeforeTheSave, kCount) << "nothing was saved while downloads kept ending";
    EXPECT_FALSE(bulk.data.recordedFiles().isEmpty());
    episodes.releaseAll();
}

// At a quit, whatever moment the downloads are at, each transfer is either
// in the final save or gone with its file; transfers waiting for a
// connection never made a temporary file.
TEST(PodcastBulkDownload, AQuitRecordsOrRemovesEveryTransfer)
{
    constexpr int kCount = 12;
    constexpr int kRunningAtOnce = 4; // connections to one host
    struct Case {
        const char* what;
        int released;         // episodes let finish before the quit
        bool waitForTheFiles; // until they are in place, their ends not yet taken
        int recorded;         // -1: any number
    };
    for (const Case& c : {
             Case{"every running transfer mid-body", 0, true, 0},
             Case{"some in place, their ends still queued", 5, true, 5},
             Case{"all in place, their ends still queued", kCount, true, kCount},
             Case{"a quit while they finish", kCount, false, -1},
         }) {
        SCOPED_TRACE(c.what);
        PodcastEpisodeServer episodes;
        ASSERT_TRUE(episodes.server.isListening());
        BulkStore bulk(episodeURLs(episodes, "held", kCount), episodes.server.url(QStringLiteral("/feed")));
        const QStringList temporaryBefore = temporaryFiles();
        bulk.store->downloadEpisodes(bulk.data.subscriptionID, bulk.ids);

        ASSERT_TRUE(pollUntil([&] { return episodes.server.connectionCount() == kRunningAtOnce; }));
        ASSERT_TRUE(pollUntil([&] { return without(temporaryFiles(), temporaryBefore).size() >= kRunningAtOnce; }));
        // No more start meanwhile.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(without(temporaryFiles(), temporaryBefore).size(), kRunningAtOnce);

        ASSERT_TRUE(releaseRunning(episodes, c.released));
        if (c.waitForTheFiles) {
            ASSERT_TRUE(pollUntil([&] { return bulk.data.episodeFiles().size() == c.released; }));
        }
        bulk.store->shutdown();

        const QStringList recorded = bulk.data.recordedFiles();
        EXPECT_EQ(recorded, bulk.data.episodeFiles());
        if (c.recorded >= 0) {
            EXPECT_EQ(recorded.size(), c.recorded);
        }
        // Nothing more lands once the store is gone, the loop turning or not.
        bulk.store.reset();
        waitUntil([] { return false; }, 200ms);
        EXPECT_EQ(bulk.data.episodeFiles(), recorded);
        EXPECT_EQ(bulk.data.stagingFiles(), QStringList());
        EXPECT_EQ(without(temporaryFiles(), temporaryBefore), QStringList());
        episodes.releaseAll();
    }
}

// Runs only as the child of the test below: downloads every episode of a
// list named in its environment until it is killed. The store's clock runs a
// second ahead at each reading, so that the longest save wait passes after a
// few batches.
TEST(PodcastBulkDownloadKillChild, downloadsUntilKilled)
{
    const QString folder = QString::fromLocal8Bit(qgetenv(kChildFolderVariable));
    if (folder.isEmpty())
        GTEST_SKIP() << "only run as the child of a kill test";
    qputenv("XDG_CACHE_HOME", qgetenv(kChildCacheVariable));
    QList<QUrl> media;
    for (const QByteArray& url : qgetenv(kChildEpisodesVariable).split(' '))
        media.append(QUrl(QString::fromLatin1(url)));
    BulkStore bulk(media, media.first().resolved(QUrl(QStringLiteral("/feed"))), folder);
    // The subscription was saved when it was made, long before its downloads.
    ASSERT_TRUE(PodcastStoreFile::writePayload(
        PodcastStorePayload::make(bulk.store->subscriptions()), PodcastStoreFile::storageFilePath(folder)));
    bulk.store->setClock([now = qint64(0)]() mutable { return now += 1000; });
    bulk.store->downloadEpisodes(bulk.data.subscriptionID, bulk.ids);
    waitUntil([] { return false; }, 60s);
}

// A bulk download killed at some moment: episodes on one host keep ending
// (each after 0.15 s), those on another never end. Only transfers that
// started have temporary files; every episode file in place is recorded,
// in the saved list or by the next start, and only whole files are; and
// the next run, holding the single-instance lock, sweeps the leftovers at
// once.
TEST(PodcastBulkDownload, AKillLeavesEveryFileInPlaceRecordedAndNoFileForQueuedOnes)
{
    constexpr int kEnding = 40;
    // More than the connections to their host: four hold them all the time
    // and the rest wait for one, which holds up none of the other host's.
    constexpr int kNeverEnding = 12;
    constexpr int kConnectionsPerHost = 4;
    struct Case {
        const char* what;
        int placed;        // episode files in place before the kill
        bool afterASave;   // and the list saved with some of them
    };
    test::KillMoments moments;
    for (const Case& c : {
             Case{"as the first transfers run", 0, false},
             Case{"as the first files land", 1, false},
             Case{"after a save, as downloads keep ending", 1, true},
             Case{"halfway, as downloads keep ending", kEnding / 2, false},
             Case{"as the last files land", kEnding, false},
         }) {
        SCOPED_TRACE(c.what);
        PodcastEpisodeServer ending(kEnding + 4);
        PodcastEpisodeServer neverEnding(kNeverEnding + 4, "127.0.0.2");
        ASSERT_TRUE(ending.server.isListening() && neverEnding.server.isListening());
        QStringList urls;
        for (const QUrl& url : episodeURLs(ending, "slow", kEnding) + episodeURLs(neverEnding, "held", kNeverEnding, kEnding))
            urls.append(url.toString());
        const QString folder = test::makeScratchFolder(QStringLiteral("bulk-kill"));
        const QStringList temporaryBefore = temporaryFiles();
        test::CrashChild child(QStringLiteral("PodcastBulkDownloadKillChild.downloadsUntilKilled"),
            {{kChildFolderVariable, QFile::encodeName(folder)}, {kChildCacheVariable, qgetenv("XDG_CACHE_HOME")},
                {kChildEpisodesVariable, urls.join(QLatin1Char(' ')).toLatin1()}});
        ASSERT_TRUE(child.started());

        DataFolder data{folder, {}};
        const auto recorded = [&] { return data.recordedFiles().size(); };
        // Only transfers that started have temporary files, one each until
        // the store moves the body into place: a transfer that has just
        // ended may still hold its file while the next one on its
        // connection has begun, so the files can outnumber the connections
        // for a moment. Read in this order, each count errs on the safe side.
        // The server counts a connection once it accepts it, which can come
        // after the request was sent: a count that falls short is read
        // again, while a file of a queued transfer would stay.
        const auto expectFilesOfStartedTransfersOnly = [&] {
            qsizetype files = 0;
            qsizetype started = 0;
            qsizetype placed = 0;
            EXPECT_TRUE(pollUntil([&] {
                placed = placedFiles(folder);
                files = without(temporaryFiles(), temporaryBefore).size();
                started = ending.server.connectionCount() + neverEnding.server.connectionCount();
                return files <= started - placed;
            }, 10s)) << files << " temporary files, " << started << " transfers started, " << placed << " placed";
        };
        ASSERT_TRUE(pollUntil([&] { return neverEnding.server.connectionCount() == kConnectionsPerHost; }, 20s));
        // The child saved its subscription before it began.
        ASSERT_TRUE(pollUntil([&] {
            const PodcastStoreFile::LoadedList saved = PodcastStoreFile::load(
                PodcastStoreFile::storageFilePath(folder), PodcastStoreFile::downloadsDirectoryPath(folder));
            if (saved.subscriptions.size() == 1)
                data.subscriptionID = saved.subscriptions[0].id;
            return !data.subscriptionID.isNull();
        }, 20s));
        ASSERT_TRUE(pollUntil([&] { return data.episodeFiles().size() >= c.placed; }, 20s))
            << data.episodeFiles().size() << " in place, " << ending.server.connectionCount() << " connections; "
            << child.output().toStdString();
        if (c.afterASave) {
            // The saved list is what the store held when the save was due,
            // however long the disk then took to write it: fewer files than
            // will end mean the save came while downloads kept ending.
            qsizetype firstSaved = 0;
            ASSERT_TRUE(pollUntil([&] { return (firstSaved = recorded()) > 0; }, 20s));
            EXPECT_LT(firstSaved, kEnding) << "the list was saved only once the downloads stopped ending";
        }
        // Somewhere within the next download's time.
        std::this_thread::sleep_for(std::chrono::milliseconds(moments.between(0, 150)));
        expectFilesOfStartedTransfersOnly();
        ASSERT_TRUE(child.kill());

        const QStringList inPlace = data.episodeFiles();
        const QStringList savedAtTheKill = data.recordedFiles();
        for (const QString& name : savedAtTheKill)
            EXPECT_TRUE(inPlace.contains(name)) << name.toStdString();
        if (c.afterASave) {
            EXPECT_GE(savedAtTheKill.size(), 1);
        }
        expectFilesOfStartedTransfersOnly();

        // The next start: every file in place is recorded, whole, and the
        // records reach the disk.
        {
            VeskPreferences preferences(folder + QStringLiteral("/preferences.json"));
            preferences.setInteger(QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey), 2);
            PodcastStore next(folder, preferences);
            ASSERT_EQ(next.subscriptions().size(), 1);
            QStringList nextRecorded;
            for (const PodcastEpisode& episode : next.subscriptions()[0].episodes) {
                if (!episode.downloadedPath)
                    continue;
                const QFileInfo file(*episode.downloadedPath);
                nextRecorded.append(file.fileName());
                EXPECT_EQ(file.size(), PodcastEpisodeServer::kBody.size()) << episode.id.toStdString();
                // The episode's own file, not another's.
                EXPECT_TRUE(file.fileName().startsWith(episode.title + QLatin1Char('-'))) << episode.id.toStdString();
            }
            nextRecorded.sort();
            EXPECT_EQ(nextRecorded, inPlace) << (inPlace.size() - savedAtTheKill.size())
                                             << " files in place were not in the list saved at the kill";
            next.shutdown();
        }
        EXPECT_EQ(data.recordedFiles(), inPlace);

        // The next run holds the lock: everything the killed run left goes,
        // however young, and the files in place stay.
        timespec start {};
        ::clock_gettime(CLOCK_REALTIME, &start);
        PodcastLeftoverSweep::sweepChangedBefore(temporaryFolder(), PodcastStoreFile::downloadsDirectoryPath(folder), start);
        EXPECT_EQ(without(temporaryFiles(), temporaryBefore), QStringList());
        EXPECT_EQ(data.stagingFiles(), QStringList());
        EXPECT_EQ(data.episodeFiles(), inPlace);
        ending.releaseAll();
        neverEnding.releaseAll();
    }
}
