/*
 * Exercises a first-in, first-out list of track ids that are turned into queue indexes only when
 * asked for. Each peek or dequeue is handed a function that maps an id to its index, or to nothing
 * if it cannot play. Consumed entries stay in the list before head() until they make up half of
 * it, when they are dropped and the head returns to 0.
 */
#include "state/queue/UpNextQueue.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QStringList pending(const UpNextQueue& upNext)
{
    const std::span<const QString> ids = upNext.pendingTrackIDs();
    return QStringList(ids.begin(), ids.end());
}

// Every id plays at the index of its letter, except those in `unplayable`.
UpNextQueue::PlayableIndex lettersPlayExcept(const QString& unplayable = {})
{
    return [unplayable](const QString& id) -> std::optional<qsizetype> {
        if (unplayable.contains(id))
            return std::nullopt;
        // Only the first letter counts: "C" gives 2, and "A0" and "A150" both give 0.
        return qsizetype(id.at(0).unicode() - u'A');
    };
}

} // namespace

TEST(UpNextQueue, PlaysInOrderAndCompactsConsumedEntries)
{
    UpNextQueue upNext;
    for (const char* id : {"A", "B", "C"})
        upNext.add(QString::fromLatin1(id));
    EXPECT_EQ(upNext.dequeue(lettersPlayExcept()), 0);
    EXPECT_EQ(upNext.dequeue(lettersPlayExcept()), 1);
    // One consumed entry of three is under half and stays; the second makes two of three, so both
    // are dropped.
    EXPECT_EQ(upNext.trackIDs(), QStringList{"C"});
    EXPECT_EQ(upNext.head(), 0);
    EXPECT_EQ(upNext.dequeue(lettersPlayExcept()), 2);
    EXPECT_TRUE(upNext.trackIDs().isEmpty());
    EXPECT_EQ(upNext.head(), 0);
    EXPECT_EQ(upNext.dequeue(lettersPlayExcept()), std::nullopt);
}

TEST(UpNextQueue, AddingAgainMovesToTheEndAndUnplayableEntriesAreConsumed)
{
    UpNextQueue upNext;
    for (const char* id : {"A", "B", "C", "B"})
        upNext.add(QString::fromLatin1(id));
    EXPECT_EQ(pending(upNext), (QStringList{"A", "C", "B"}));
    EXPECT_TRUE(upNext.isPending(QStringLiteral("C")));

    EXPECT_EQ(upNext.peek(lettersPlayExcept(QStringLiteral("A"))), 2);
    EXPECT_EQ(pending(upNext), (QStringList{"A", "C", "B"}));  // peeking consumes nothing
    // A is passed over and consumed along with C, whose index 2 is returned, leaving only B.
    EXPECT_EQ(upNext.dequeue(lettersPlayExcept(QStringLiteral("A"))), 2);
    EXPECT_EQ(pending(upNext), QStringList{"B"});
    EXPECT_FALSE(upNext.isPending(QStringLiteral("A")));

    upNext.remove(QStringLiteral("B"));
    EXPECT_TRUE(pending(upNext).isEmpty());
}

TEST(UpNextQueue, CompactsOnceHalfTheEntriesAreConsumed)
{
    UpNextQueue upNext;
    for (int i = 0; i < 300; ++i)
        upNext.add(QStringLiteral("A%1").arg(i));
    // Up to 149 of 300 entries the head just advances; the 150th dequeue after the loop reaches
    // half and compacts.
    for (int i = 1; i < 150; ++i) {
        ASSERT_TRUE(upNext.dequeue(lettersPlayExcept()).has_value());
        ASSERT_EQ(upNext.head(), i);
    }
    ASSERT_TRUE(upNext.dequeue(lettersPlayExcept()).has_value());
    EXPECT_EQ(upNext.head(), 0);
    EXPECT_EQ(upNext.trackIDs().size(), 150);
    EXPECT_EQ(upNext.trackIDs().first(), QStringLiteral("A150"));
}
