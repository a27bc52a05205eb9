/*
 * Fills two bounded stores past their limits and checks what leaves. The cache drops its least
 * recently used entry when either the entry count or the byte total would be exceeded, and a hit
 * or a new store renews a key. The missing set drops its oldest mark instead, and marking again
 * changes nothing.
 */
#include "artwork/ArtworkMemoryCache.h"
#include "artwork/ArtworkMissingSet.h"

#include <gtest/gtest.h>

namespace {

using vesk::ArtworkMemoryCache;
using vesk::ArtworkMissingSet;

QString key(int i)
{
    return QStringLiteral("/music/%1.flac").arg(i);
}

TEST(ArtworkMemoryCache, EvictsTheLeastRecentlyUsedPastTwelveEntries)
{
    ArtworkMemoryCache cache;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(cache.store(key(i), QByteArray(10, char('a' + i))));
    // The hit makes key 0 the newest, so key 1 is the oldest when the thirteenth key arrives.
    ASSERT_TRUE(cache.hit(key(0)).has_value());
    cache.store(key(12), QByteArray(10, 'z'));
    EXPECT_EQ(cache.count(), 12);
    EXPECT_TRUE(cache.contains(key(0))) << "the hit protected it";
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_EQ(cache.byteTotal(), 120);
}

TEST(ArtworkMemoryCache, KeepsTheByteTotalWithinSixteenMillion)
{
    ArtworkMemoryCache cache;
    for (int i = 0; i < 5; ++i)
        cache.store(key(i), QByteArray(vesk::kMaxArtworkBytes, 'x'));
    // Five entries of 4,000,000 bytes would make 20,000,000; dropping the oldest leaves exactly
    // the limit, which is allowed.
    EXPECT_EQ(cache.count(), 4);
    EXPECT_FALSE(cache.contains(key(0)));
    EXPECT_EQ(cache.byteTotal(), 16'000'000);

    // Replacing corrects the total by the difference and renews the key.
    cache.store(key(1), QByteArray(100, 'y'));
    // 16,000,000 less the old 4,000,000 plus the new 100.
    EXPECT_EQ(cache.byteTotal(), 12'000'100);
    EXPECT_EQ(cache.keysByUse().last(), key(1));
    EXPECT_EQ(cache.hit(key(1)), QByteArray(100, 'y'));

    // Empty or oversized bytes never replace what is there.
    EXPECT_FALSE(cache.store(key(1), {}));
    EXPECT_FALSE(cache.store(key(1), QByteArray(vesk::kMaxArtworkBytes + 1, 'x')));
    EXPECT_EQ(cache.hit(key(1)), QByteArray(100, 'y'));

    EXPECT_TRUE(cache.remove(key(1)));
    EXPECT_FALSE(cache.remove(key(1)));
    EXPECT_EQ(cache.byteTotal(), 12'000'000);
    EXPECT_FALSE(cache.keysByUse().contains(key(1)));
}

TEST(ArtworkMissingSet, OldestMarkLeavesFirstAndRemarkingDoesNotRenew)
{
    ArtworkMissingSet missing;
    for (int i = 0; i < 256; ++i)
        missing.mark(key(i));
    missing.mark(key(0));
    // Key 0 is still the oldest despite its second mark, so this 257th key pushes it out.
    missing.mark(key(256));
    EXPECT_EQ(missing.count(), 256);
    EXPECT_FALSE(missing.contains(key(0)));
    EXPECT_TRUE(missing.contains(key(1)));
    missing.remove(key(1));
    missing.mark(key(257));
    EXPECT_TRUE(missing.contains(key(2))) << "a removed key leaves room";
}

} // namespace
