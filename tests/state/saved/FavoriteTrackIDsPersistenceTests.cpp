#include "state/saved/FavoriteTrackIDsPersistence.h"

#include "state/queue/QueuePreferences.h"

#include "platform/VeskPreferences.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vesk;
using namespace vesk::test;

// A write at termination lands at once and takes the place of the one still
// waiting for its pause: what changes afterwards is not written.
TEST(FavoriteTrackIDsPersistence, AWriteNowReplacesTheWaitingWrite)
{
    const QString folder = makeScratchFolder(QStringLiteral("favorites"));
    VeskPreferences preferences(folder + QStringLiteral("/preferences.json"));
    VeskOperationSlot slot;
    QSet<QString> favorites = {QStringLiteral("/m/a.flac")};
    FavoriteTrackIDsPersistence persistence(favorites, preferences, slot);

    persistence.scheduleFavoritePersistence();
    favorites.insert(QStringLiteral("/m/b.flac"));
    persistence.writeFavoritesNow();
    const QVariantList written = QueuePreferences::favoritesList(favorites);
    EXPECT_EQ(preferences.arrayValue(QueuePreferences::kFavoriteTrackIDsKey), written);
    EXPECT_FALSE(slot.isRunning());

    favorites = {QStringLiteral("/m/c.flac")};
    waitUntil([] { return false; },
        std::chrono::milliseconds(FavoriteTrackIDsPersistence::kFavoritePersistenceDelayMs + 300));
    EXPECT_EQ(preferences.arrayValue(QueuePreferences::kFavoriteTrackIDsKey), written);
}
