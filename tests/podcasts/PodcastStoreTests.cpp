/*
 * Checks when the podcast store writes its list to disk and when it fills an empty list with the
 * default feeds. Each store test works in a scratch folder that holds both the list file and the
 * preferences, so stores opened one after another in a test see what the earlier ones left. A
 * change takes two calls, setSubscriptions and then schedulePersistence; the write follows after a
 * delay, or at shutdown if it has not happened by then. The tests compare the write counter with a
 * fresh read of the file, so a missing write and a superfluous one both show.
 */
#include <podcasts/PodcastDefaultFeeds.h>
#include <podcasts/PodcastStore.h>
#include <podcasts/PodcastStoreFile.h>

#include <platform/VeskPreferences.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vesk;
using vesk::test::makeScratchFolder;
using vesk::test::waitUntil;

namespace {

const QString kSeedKey = QString::fromLatin1(PodcastDefaultFeeds::kSeedVersionPreferenceKey);

class PodcastStoreTest : public ::testing::Test {
protected:
    // Must stay above preferences: members are initialized in the order they are declared, and the
    // preferences path is built from this one.
    QString folder = makeScratchFolder(QStringLiteral("podcast-store"));
    VeskPreferences preferences {folder + QStringLiteral("/preferences.json")};

    // Sets the seed version before the store is built, because the constructor already acts on it.
    // With the default of 2 a store over an empty folder starts empty, which the exact list sizes
    // in the tests rely on. Passing nullopt leaves the preference as the folder has it: missing,
    // or as an earlier store set it.
    std::unique_ptr<PodcastStore> makeStore(std::optional<qint64> seedVersion = 2)
    {
        if (seedVersion)
            preferences.setInteger(kSeedKey, *seedVersion);
        return std::make_unique<PodcastStore>(folder, preferences);
    }

    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, so
    // the calling test runs on, already marked as failed.
    void writeList(const QList<PodcastSubscription>& subscriptions)
    {
        ASSERT_TRUE(PodcastStoreFile::writePayload(
            PodcastStorePayload::make(subscriptions), PodcastStoreFile::storageFilePath(folder)));
    }

    QList<PodcastSubscription> readList()
    {
        // The second path is one that no test here creates, so the list read back comes from the
        // storage file.
        return PodcastStoreFile::load(PodcastStoreFile::storageFilePath(folder), folder + "/none").subscriptions;
    }
};

PodcastSubscription named(const QString& title)
{
    // The result is dereferenced without a check, so the title must still give a valid web address
    // once it is appended. Different titles also give different feed addresses.
    return *PodcastDefaultFeeds::defaultSubscription(QStringLiteral("https://feeds.example.com/") + title, title);
}

} // namespace

TEST_F(PodcastStoreTest, BurstOfChangesIsOneWriteOfTheNewestList)
{
    auto store = makeStore();
    // Each round starts from the list that the round before it set, so the tenth list holds s0 to
    // s9. One write with ten entries therefore means that the newest state was saved, not the
    // first one scheduled.
    for (int i = 0; i < 10; ++i) {
        QList<PodcastSubscription> list = store->subscriptions();
        list.append(named(QStringLiteral("s%1").arg(i)));
        store->setSubscriptions(list);
        store->schedulePersistence();
    }
    ASSERT_TRUE(waitUntil([&] { return store->completedWriteCount() > 0; }));
    // The condition is never true, which makes this a plain pause of 600 ms in which a second
    // write would show up in the counter.
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(store->completedWriteCount(), 1u);
    EXPECT_EQ(readList().size(), 10);
    // Nothing changed since: shutdown writes nothing more.
    store->shutdown();
    EXPECT_EQ(store->completedWriteCount(), 1u);
}

TEST_F(PodcastStoreTest, ShutdownWritesWhatIsNotOnDiskOnce)
{
    auto store = makeStore();
    store->setSubscriptions({named(QStringLiteral("pending"))});
    store->schedulePersistence();
    store->shutdown(); // the save still sleeps
    EXPECT_EQ(store->completedWriteCount(), 1u);
    EXPECT_EQ(readList().size(), 1);
    // After a shutdown both calls must do nothing; the pause gives a wrongly scheduled save the
    // time to run.
    store->shutdown();
    store->schedulePersistence();
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(store->completedWriteCount(), 1u);
}

TEST_F(PodcastStoreTest, FailedSaveIsReportedAndWrittenAgainAtShutdown)
{
    // A folder put in the file's place once the list was read makes the
    // save fail.
    const QString storage = PodcastStoreFile::storageFilePath(folder);
    auto store = makeStore();
    ASSERT_TRUE(QDir().mkpath(storage));
    store->setSubscriptions({named(QStringLiteral("kept"))});
    store->schedulePersistence();
    ASSERT_TRUE(waitUntil([&] { return !store->statusText().isEmpty(); }));
    // The counter includes attempts that failed: it is 1 after the failed save and 2 after the one
    // at shutdown.
    EXPECT_EQ(store->completedWriteCount(), 1u);
    // The folder has to go before the shutdown, or the second attempt would fail in the same way.
    // Shutdown writes without a new change, because the list is still not on disk.
    ASSERT_TRUE(QDir(storage).removeRecursively());
    store->shutdown();
    EXPECT_EQ(store->completedWriteCount(), 2u);
    EXPECT_EQ(readList().size(), 1);
}

// An unreadable list stays on disk as it was while the user changes nothing.
TEST_F(PodcastStoreTest, UnreadableListIsNotReplacedWithoutAChange)
{
    const QString storage = PodcastStoreFile::storageFilePath(folder);
    {
        // The inner scope closes the file, so its bytes are on disk before the store reads them.
        QFile file(storage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ damaged");
    }
    auto store = makeStore();
    EXPECT_EQ(store->statusText(), QStringLiteral("The podcast list could not be read; a copy was kept."));
    store->shutdown();
    QFile file(storage);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{ damaged"));
}

TEST_F(PodcastStoreTest, DefaultSubscriptionsFollowTheSeedVersion)
{
    // First run, no file: the defaults are added in title order and written.
    {
        auto store = makeStore(std::nullopt);
        ASSERT_EQ(store->subscriptions().size(), 12);
        for (qsizetype i = 1; i < store->subscriptions().size(); ++i)
            EXPECT_LE(store->subscriptions()[i - 1].title.toLower(), store->subscriptions()[i].title.toLower());
        EXPECT_EQ(preferences.integerValue(kSeedKey), std::optional<qint64>(2));
        // Nothing was scheduled up to here, so opening the store wrote the defaults itself.
        EXPECT_EQ(readList().size(), 12);
        // From here the file holds an empty list and the preference says 2. The version, not the
        // length of the list, must keep the next store from adding the defaults again.
        store->setSubscriptions({});
        store->schedulePersistence();
        store->shutdown();
    }
    // The user emptied the list: it stays empty.
    EXPECT_TRUE(makeStore(std::nullopt)->subscriptions().isEmpty());

    // Seed version 1 with subscriptions: unchanged, the version becomes 2.
    writeList({named(QStringLiteral("mine"))});
    // The store is a temporary that is gone at the end of the statement; the preferences object
    // outlives it and is asked next.
    EXPECT_EQ(makeStore(1)->subscriptions().size(), 1);
    EXPECT_EQ(preferences.integerValue(kSeedKey), std::optional<qint64>(2));

    // Seed version 3: nothing is added even to an empty list.
    writeList({});
    EXPECT_TRUE(makeStore(3)->subscriptions().isEmpty());
    EXPECT_EQ(preferences.integerValue(kSeedKey), std::optional<qint64>(3));
}

TEST(PodcastDefaultFeeds, EntriesWithoutWebAddressAreLeftOut)
{
    EXPECT_EQ(PodcastDefaultFeeds::defaultSubscriptions().size(), 12);
    // One address for each way to be refused: another scheme, no host, no address at all, and a
    // local file.
    for (const char* url : {"ftp://example.com/feed", "https:///nohost", "not a url", "file:///tmp/x.xml"})
        EXPECT_FALSE(PodcastDefaultFeeds::defaultSubscription(QString::fromLatin1(url), QStringLiteral("x"))) << url;
    // The scheme counts in upper case too, and the title loses the spaces around it.
    const auto made = PodcastDefaultFeeds::defaultSubscription(QStringLiteral("HTTPS://example.com/f"), QStringLiteral(" T "));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title, QStringLiteral("T"));
    EXPECT_TRUE(made->episodes.isEmpty());
}
