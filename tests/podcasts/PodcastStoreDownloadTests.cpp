/*
 * Checks the store's downloads from the user's side: status line, set of running keys, recorded
 * paths and files on disk. A test server holds back the episode replies until a test releases them
 * by file name, so the moments in between can be examined without races. Requests change the
 * running keys at once, while ends and file removals arrive later and have to be waited for. The
 * last two tests count signals, as one action or one batch of ends should not announce itself once
 * per episode.
 */
#include <podcasts/PodcastDefaultFeeds.h>
#include <podcasts/PodcastStore.h>
#include <podcasts/PodcastStoreFile.h>

#include <core/VeskAppFolders.h>
#include <core/VeskUuid.h>
#include <platform/VeskPreferences.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

#include "PodcastEpisodeServer.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using test::waitUntil;

namespace {

using EpisodeServer = test::PodcastEpisodeServer;

// Gives each test a scratch folder and a store with one subscription of three episodes. The order
// of the members matters: folder is declared before preferences, whose initializer reads it. The
// store is built in SetUp, after the server is known to listen, because the episode addresses come
// from that server.
class StoreDownloadTest : public ::testing::Test {
protected:
    QString folder = test::makeScratchFolder(QStringLiteral("podcast-downloads"));
    VeskPreferences preferences{folder + QStringLiteral("/preferences.json")};
    std::unique_ptr<PodcastStore> store;
    EpisodeServer episodes;
    QUuid id;

    void SetUp() override
    {
        ASSERT_TRUE(episodes.server.isListening());
        // Set before the store is created, because the store receives these preferences in its
        // constructor.
        preferences.setInteger(QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey), 2);
        store = std::make_unique<PodcastStore>(folder, preferences);
        QList<PodcastEpisode> list;
        for (const char* name : {"one", "two", "gone"}) {
            // Comparing with a std::string compares the characters; two char pointers would
            // compare addresses. The episode named gone gets a path that answers 404, and the
            // others get one that waits for release.
            const QString path = QString::fromLatin1(name == std::string("gone") ? "/missing/" : "/held/")
                + QString::fromLatin1(name) + QStringLiteral(".mp3");
            // The id is the bare name, so tests can pass the same word to the store and to
            // episode(), and release the file as name plus .mp3.
            list.append(PodcastEpisode::make(QString::fromLatin1(name), QStringLiteral("Title ") + QString::fromLatin1(name),
                episodes.server.url(path), std::nullopt, std::nullopt, QString(), false, std::nullopt));
        }
        // The feed lies on the same (loopback) server as its episodes: a
        // feed from the internet could not name them.
        PodcastSubscription subscription = *PodcastDefaultFeeds::defaultSubscription(
            episodes.server.url(QStringLiteral("/show")).toString(), QStringLiteral("Show"));
        subscription.episodes = list;
        id = subscription.id;
        store->setSubscriptions({subscription});
    }

    // Looks the episode up again on each call, so a check sees the state after the latest change.
    // An unknown name yields an empty episode that outlives the call. The store must hold at least
    // one subscription, as the first is read without a check.
    const PodcastEpisode& episode(const QString& name) const
    {
        for (const PodcastEpisode& e : store->subscriptions()[0].episodes) {
            if (e.id == name)
                return e;
        }
        static const PodcastEpisode none;
        return none;
    }

    // Built from the remembered id and not from the list, so it still works after the subscription
    // has been removed. It does need a live store.
    QString subscriptionFolder() const
    {
        return store->downloadsDirectoryPath() + QLatin1Char('/') + uuidString(id);
    }

    // Hidden files are included because staging files begin with a dot and would otherwise go
    // unnoticed.
    QStringList filesInSubscriptionFolder() const
    {
        return QDir(subscriptionFolder()).entryList(QDir::Files | QDir::Hidden);
    }
};

} // namespace

TEST_F(StoreDownloadTest, StatusLineFollowsTheDownloads)
{
    store->downloadEpisode(id, QStringLiteral("one"));
    // Asking again for an episode that is being downloaded adds nothing, so one key remains.
    store->downloadEpisode(id, QStringLiteral("one"));
    EXPECT_EQ(store->downloadingEpisodeKeys().size(), 1);
    EXPECT_EQ(store->statusText(), QStringLiteral("Downloading Title one\u2026"));
    store->downloadEpisode(id, QStringLiteral("two"));
    EXPECT_EQ(store->statusText(), QStringLiteral("Downloading 2 episodes\u2026"));

    episodes.release("one.mp3");
    ASSERT_TRUE(waitUntil([&] { return store->downloadingEpisodeKeys().size() == 1; }));
    // When a running pair shrinks to one, the line keeps its counting form, now in the singular,
    // and does not return to the title.
    EXPECT_EQ(store->statusText(), QStringLiteral("Downloading 1 episode\u2026"));
    episodes.release("two.mp3");
    ASSERT_TRUE(waitUntil([&] { return store->downloadingEpisodeKeys().isEmpty(); }));
    EXPECT_EQ(store->statusText(), QString());
    EXPECT_TRUE(episode(QStringLiteral("one")).isDownloaded());
    EXPECT_TRUE(episode(QStringLiteral("two")).isDownloaded());

    // Already downloaded: nothing starts.
    store->downloadEpisode(id, QStringLiteral("one"));
    // Checked without waiting, because a started download would show its key straight away.
    EXPECT_TRUE(store->downloadingEpisodeKeys().isEmpty());

    store->downloadEpisode(id, QStringLiteral("gone"));
    ASSERT_TRUE(waitUntil([&] { return store->downloadingEpisodeKeys().isEmpty(); }));
    // The failure text outlives the download: the keys are empty by now, yet the line is not
    // cleared as it is after a success.
    EXPECT_EQ(store->statusText(), QStringLiteral("Download failed: The podcast server returned HTTP 404."));

    // Deleting removes the file inside the downloads folder.
    const QString path = *episode(QStringLiteral("one")).downloadedPath;
    store->deleteDownload(id, QStringLiteral("one"));
    EXPECT_FALSE(episode(QStringLiteral("one")).downloadedPath.has_value());
    // The record is cleared within the call, but the file is removed in the background, so its
    // absence can be checked only once the cleanups are done.
    ASSERT_TRUE(waitUntil([&] { return !store->hasPendingCleanups(); }));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(StoreDownloadTest, CancelDeleteAndUnsubscribeLeaveNoFile)
{
    store->downloadEpisode(id, QStringLiteral("one"));
    store->cancelDownload(id, QStringLiteral("one"));
    EXPECT_EQ(store->downloadingEpisodeKeys().size(), 1); // until the task has ended
    ASSERT_TRUE(waitUntil([&] { return store->downloadingEpisodeKeys().isEmpty(); }));
    // A cancelled download clears the line and is not reported as a failure.
    EXPECT_EQ(store->statusText(), QString());
    EXPECT_EQ(filesInSubscriptionFolder(), QStringList());

    // A recorded file outside the downloads folder is forgotten, not removed.
    const QString outside = folder + QStringLiteral("/mine.mp3");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QList<PodcastSubscription> list = store->subscriptions();
    // Index 1 is the episode two. The list is a copy, so the change takes effect only when it is
    // handed back to the store.
    list[0].episodes[1].downloadedPath = outside;
    store->setSubscriptions(list);
    store->deleteDownload(id, QStringLiteral("two"));
    EXPECT_FALSE(episode(QStringLiteral("two")).downloadedPath.has_value());
    EXPECT_TRUE(QFileInfo::exists(outside));

    // Unsubscribing while a download runs: its key goes at once, the folder
    // once the download has ended.
    ASSERT_TRUE(QDir().mkpath(subscriptionFolder()));
    // Puts an older file in the folder, so that removing it means removing its contents as well,
    // and not just the file of the running download.
    QFile earlier(subscriptionFolder() + QStringLiteral("/earlier.mp3"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    // Possible again because deleting the download above cleared the recorded path.
    store->downloadEpisode(id, QStringLiteral("two"));
    store->removeSubscriptions({id});
    EXPECT_TRUE(store->downloadingEpisodeKeys().isEmpty());
    EXPECT_EQ(store->statusText(), QString());
    EXPECT_TRUE(store->subscriptions().isEmpty());
    // The server does not release two in this test, so the wait can succeed only if unsubscribing
    // also cancels the transfer.
    ASSERT_TRUE(waitUntil([&] { return !store->hasPendingCleanups(); }));
    EXPECT_FALSE(QFileInfo::exists(subscriptionFolder()));
}

TEST_F(StoreDownloadTest, ShutdownStopsEveryDownload)
{
    store->downloadEpisode(id, QStringLiteral("one"));
    store->shutdown();
    // Unlike a single cancel, which keeps its key until the task has ended, shutdown empties the
    // set immediately.
    EXPECT_TRUE(store->downloadingEpisodeKeys().isEmpty());
    EXPECT_EQ(store->statusText(), QString());
    // After shutdown a new request is ignored and does not appear among the keys.
    store->downloadEpisode(id, QStringLiteral("two"));
    EXPECT_TRUE(store->downloadingEpisodeKeys().isEmpty());
    // Taken before the reset, because the path is asked from the store.
    const QString folder = subscriptionFolder();
    store.reset(); // waits for the cancelled transfer to end
    // The condition is never true, so this simply lets 100 ms pass, in which a late file would
    // still turn up.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(StoreDownloadTest, ActionsOnASetAnnounceOnce)
{
    int listChanges = 0;
    int keyChanges = 0;
    QObject::connect(store.get(), &PodcastStore::subscriptionsChanged, [&] { ++listChanges; });
    QObject::connect(store.get(), &PodcastStore::downloadingEpisodeKeysChanged, [&] { ++keyChanges; });
    // The third id belongs to no episode and goes along with each action on the set, which must
    // neither fail nor count it.
    const QSet<QString> both{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("unknown")};

    // Ids the subscription does not hold are ignored; nothing held, nothing announced.
    store->setEpisodesPlayed(id, both, true);
    // Two episodes changed but the list was announced once.
    EXPECT_EQ(listChanges, 1);
    EXPECT_TRUE(episode(QStringLiteral("one")).isPlayed);
    EXPECT_TRUE(episode(QStringLiteral("two")).isPlayed);
    EXPECT_FALSE(episode(QStringLiteral("gone")).isPlayed);
    // An unknown subscription and a set without a known episode both change nothing, so the count
    // stays at 1.
    store->setEpisodesPlayed(QUuid::createUuid(), both, false);
    store->setEpisodesPlayed(id, {QStringLiteral("unknown")}, false);
    EXPECT_EQ(listChanges, 1);

    store->downloadEpisodes(id, both);
    EXPECT_EQ(keyChanges, 1);
    EXPECT_EQ(store->downloadingEpisodeKeys().size(), 2);
    EXPECT_EQ(store->statusText(), QStringLiteral("Downloading 2 episodes\u2026"));
    episodes.release("one.mp3");
    episodes.release("two.mp3");
    ASSERT_TRUE(waitUntil([&] { return store->downloadingEpisodeKeys().isEmpty(); }));
    // Copied while the episodes still carry them, since the deletion below clears both.
    const QStringList paths{*episode(QStringLiteral("one")).downloadedPath, *episode(QStringLiteral("two")).downloadedPath};

    // The finished downloads announced the list in the meantime, so the count starts afresh for
    // the deletion.
    listChanges = 0;
    store->deleteDownloads(id, both);
    EXPECT_EQ(listChanges, 1);
    // The expression is true if either path is left, so the check demands that both are gone.
    EXPECT_FALSE(episode(QStringLiteral("one")).downloadedPath || episode(QStringLiteral("two")).downloadedPath);
    ASSERT_TRUE(waitUntil([&] { return !store->hasPendingCleanups(); }));
    for (const QString& path : paths)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // A second deletion finds no recorded path, changes nothing and stays silent.
    store->deleteDownloads(id, both);
    EXPECT_EQ(listChanges, 1);
}

// Downloads that end together are taken in one batch: the list and the
// downloading keys are announced once for all of them, not once each, so a
// window works out its state once.
TEST_F(StoreDownloadTest, DownloadsEndingTogetherAreAnnouncedOnce)
{
    constexpr int kCount = 8;
    QList<PodcastSubscription> list = store->subscriptions();
    QSet<QString> ids;
    for (int i = 0; i < kCount; ++i) {
        const QString name = QStringLiteral("batch%1").arg(i);
        list[0].episodes.append(PodcastEpisode::make(name, QStringLiteral("Batch ") + name,
            episodes.server.url(QStringLiteral("/held/") + name + QStringLiteral(".mp3")), std::nullopt, std::nullopt,
            QString(), false, std::nullopt));
        ids.insert(name);
    }
    // The list is set and the downloads are started before the counters are connected, so those
    // announcements do not enter the counts.
    store->setSubscriptions(list);
    store->downloadEpisodes(id, ids);
    // Stops here if some did not start, as the wait for eight files below could then not succeed.
    ASSERT_EQ(store->downloadingEpisodeKeys().size(), kCount);
    int listChanges = 0;
    int keyChanges = 0;
    QObject::connect(store.get(), &PodcastStore::subscriptionsChanged, [&] { ++listChanges; });
    QObject::connect(store.get(), &PodcastStore::downloadingEpisodeKeysChanged, [&] { ++keyChanges; });

    // The downloads end on their own threads while this one does not turn
    // its loop: their ends wait in its queue together.
    for (const QString& name : ids)
        episodes.release((name + QStringLiteral(".mp3")).toUtf8());
    // Hidden files are left out on purpose: a staging file begins with a dot and is not yet a
    // finished download.
    const auto committed = [&] { return QDir(subscriptionFolder()).entryList(QDir::Files).size(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps in a plain loop with its own time limit, because handling events here would deliver
    // the ends one by one and spoil the batch.
    while (committed() < kCount && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(committed(), kCount);
    // A file may be in place shortly before the end of its download has been queued for this
    // thread. The pause lets the last ones join the others.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ASSERT_TRUE(waitUntil([&] { return store->downloadingEpisodeKeys().isEmpty(); }));
    for (const QString& name : ids)
        EXPECT_TRUE(episode(name).isDownloaded()) << name.toStdString();
    EXPECT_EQ(store->statusText(), QString());
    // One batch; one more only for an end that came after the others.
    EXPECT_LE(listChanges, 2);
    EXPECT_LE(keyChanges, 2);
}
