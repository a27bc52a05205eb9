/*
 * Checks how an ArtworkProvider shares, cancels, forgets and caches lookups of a cover that lies
 * beside an audio file. A test closes the gate, starts requests that stall behind the blocked pool
 * thread, reads the counters through inspect(), and opens the gate to collect the results. With
 * the gate closed, waiting on a lookup that still needs the pool would hang, so such waits come
 * after openGate() or after the request has ended another way.
 */
#include "ArtworkTestImages.h"

#include "artwork/ArtworkProvider.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;
using vesk::ArtworkFuture;
using vesk::ArtworkProvider;
using vesk::Track;
using vesk::test::encodedTestImage;
using vesk::test::writeWholeFile;

// A provider whose waiting points (tag and cover-file reads) queue behind a
// gate on a one-thread pool, so a test decides when a lookup goes on.
class ArtworkProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = vesk::test::makeScratchFolder(QStringLiteral("album"));
        audioPath = folder + QStringLiteral("/01.flac");
        ASSERT_TRUE(writeWholeFile(audioPath, QByteArray(2048, 'a')));
        cover = encodedTestImage("PNG", 48, 48);
        ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/cover.png"), cover));
        track.id = audioPath;
        track.url = QUrl::fromLocalFile(audioPath);
        pool.setMaxThreadCount(1);
        provider = std::make_unique<ArtworkProvider>(vesk::test::makeScratchFolder(QStringLiteral("cache")), &pool);
    }

    // The gate must open first: waitForDone() would otherwise wait without end for the blocked
    // task. The provider goes before the pool it was given.
    void TearDown() override
    {
        openGate();
        provider.reset();
        pool.waitForDone();
    }

    void closeGate()
    {
        // A promise can be fulfilled once, so each closing needs a new one. The task then occupies
        // the pool's only thread until openGate() sets the value.
        gate = std::promise<void>();
        pool.start([opened = gate.get_future().share()] { opened.wait(); });
        gateClosed = true;
    }
    void openGate()
    {
        // Setting a promise twice throws, and TearDown() calls this whether or not a test has
        // opened the gate already.
        if (gateClosed)
            gate.set_value();
        gateClosed = false;
    }
    int running() const
    {
        int count = -1;
        provider->inspect([&](const ArtworkProvider& p) { count = p.runningLookupCount(); });
        return count;
    }
    int started() const
    {
        int count = -1;
        provider->inspect([&](const ArtworkProvider& p) { count = p.lookupsStarted(); });
        return count;
    }

    QString folder;
    QString audioPath;
    QByteArray cover;
    Track track;
    QThreadPool pool;
    std::promise<void> gate;
    bool gateClosed = false;
    std::unique_ptr<ArtworkProvider> provider;
};

TEST_F(ArtworkProviderTest, RequestsOfOneTrackAndPermissionShareOneLookup)
{
    closeGate();
    const ArtworkFuture first = provider->artwork(track, false);
    const ArtworkFuture second = provider->artwork(track, false);
    const ArtworkFuture online = provider->artwork(track, true);
    // Three requests make two lookups: the two without network permission share one, the third has
    // its own.
    EXPECT_EQ(started(), 2) << "local and network lookups run apart";
    EXPECT_EQ(running(), 2);
    openGate();
    EXPECT_EQ(first.wait(), cover);
    EXPECT_EQ(second.wait(), cover);
    EXPECT_EQ(online.wait(), cover);
    EXPECT_EQ(running(), 0);

    // Now answered from memory, without touching the files.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/cover.png")));
    EXPECT_EQ(provider->artwork(track, false).wait(), cover);
}

TEST_F(ArtworkProviderTest, CancelledRequestsWithdrawOnlyThemselves)
{
    closeGate();
    const ArtworkFuture kept = provider->artwork(track, false);
    const ArtworkFuture withdrawn = provider->artwork(track, false);
    withdrawn.cancel();
    EXPECT_EQ(running(), 1);
    openGate();
    EXPECT_EQ(kept.wait(), cover);
    EXPECT_EQ(withdrawn.wait(), std::nullopt);

    // The only request cancelled: the lookup stops and stores nothing.
    Track other = track;
    // A new id for the same file makes this a separate track, so the cover cached above does not
    // answer for it.
    other.id = audioPath + QStringLiteral("#cue=2");
    closeGate();
    const ArtworkFuture alone = provider->artwork(other, false);
    EXPECT_EQ(running(), 1);
    alone.cancel();
    // The gate is still closed, so the count falls at the cancellation and not when the pool gets
    // to the work.
    EXPECT_EQ(running(), 0);
    openGate();
    EXPECT_EQ(alone.wait(), std::nullopt);
    provider->inspect([&](const ArtworkProvider& p) { EXPECT_FALSE(p.memoryCache().contains(other.id)); });
}

TEST_F(ArtworkProviderTest, InvalidationEndsARunningLookupAndForgetsTheImage)
{
    closeGate();
    const ArtworkFuture before = provider->artwork(track, false);
    EXPECT_EQ(running(), 1);
    provider->invalidate(QSet<QString>{QString(), audioPath});
    EXPECT_EQ(running(), 0);
    openGate();
    EXPECT_EQ(before.wait(), std::nullopt);

    EXPECT_EQ(provider->artwork(track, false).wait(), cover) << "the next request starts afresh";
    const QByteArray replaced = encodedTestImage("JPEG", 30, 30);
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/cover.jpg"), replaced));
    EXPECT_EQ(provider->artwork(track, false).wait(), cover) << "still cached";
    provider->invalidate(track);
    // The PNG is still there, so the JPEG is preferred over it. The invalidation must also have
    // reached the persistent copy, which would have given the old cover back.
    EXPECT_EQ(provider->artwork(track, false).wait(), replaced);
}

TEST_F(ArtworkProviderTest, PersistentEntriesOutliveTheSourceAndPendingRequestsEndWithTheProvider)
{
    const QString cache = vesk::test::makeScratchFolder(QStringLiteral("shared"));
    provider = std::make_unique<ArtworkProvider>(cache, &pool);
    EXPECT_EQ(provider->artwork(track, false).wait(), cover);
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/cover.png")));
    // The first provider's memory is gone and so is the cover file, which leaves the cache folder
    // as the only source.
    provider = std::make_unique<ArtworkProvider>(cache, &pool);
    EXPECT_EQ(provider->artwork(track, false).wait(), cover) << "read back from the persistent cache";

    Track bare = track;
    bare.id = folder + QStringLiteral("/02.flac");
    bare.url = QUrl::fromLocalFile(bare.id);
    EXPECT_EQ(provider->artwork(bare, false).wait(), std::nullopt);

    closeGate();
    const ArtworkFuture pending = provider->artwork(bare, true);
    EXPECT_EQ(running(), 1);
    provider.reset();
    // Checked before wait(), so it is the destructor that finished the request while the gate was
    // still closed. provider is null from here on, and running() or started() would dereference
    // it.
    EXPECT_TRUE(pending.isFinished());
    EXPECT_EQ(pending.wait(), std::nullopt);
}

} // namespace
