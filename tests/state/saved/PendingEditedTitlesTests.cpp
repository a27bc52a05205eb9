/*
 * Follows edited titles from the pending set into the metadata cache, once through the delayed
 * write and once through an immediate one. The slot's running state shows whether a write is still
 * outstanding, and the cache is read back to prove that the title arrived.
 */
#include "state/QueueScanTestSupport.h"

#include "state/saved/PendingEditedTitles.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

class PendingEditedTitlesTest : public QueueScanTest {
protected:
    VeskOperationSlot slot;
    // Must stay declared after slot, which has to exist before it is passed in here.
    PendingEditedTitles titles{slot};

    static TrackMetadata edit(const QString& path, const QString& title)
    {
        return TrackMetadata{path, title, QString(), title, QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)};
    }
    static QString cachedTitle(const QString& path)
    {
        // The lock covers both the load and the lookup.
        std::lock_guard guard(TrackMetadataCacheStore::lock());
        const std::optional<TrackMetadata> entry = TrackMetadataCacheStore::lookup(TrackMetadataCacheStore::load(), path);
        // A missing entry reads as an empty title, which fails the comparisons with "A" and "B".
        return entry ? entry->title : QString();
    }
};

} // namespace

// The pending set works on its own slot: a pause-delayed write empties it,
// and a flush writes what came after without waiting.
TEST_F(PendingEditedTitlesTest, WritesAfterThePauseAndFlushesOnRequest)
{
    const QString a = at(QStringLiteral("a.flac"));
    const QString b = at(QStringLiteral("b.flac"));
    titles.enqueue({edit(a, QStringLiteral("A"))});
    EXPECT_TRUE(slot.isRunning());
    waitUntil([&] { return !slot.isRunning(); });
    // Lets events still queued be handled before the pending set is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(titles.pending().isEmpty());
    EXPECT_EQ(cachedTitle(a), QStringLiteral("A"));

    titles.enqueue({edit(b, QStringLiteral("B"))});
    titles.writeNow();
    EXPECT_FALSE(slot.isRunning());
    EXPECT_TRUE(titles.pending().isEmpty());
    EXPECT_EQ(cachedTitle(b), QStringLiteral("B"));
}
