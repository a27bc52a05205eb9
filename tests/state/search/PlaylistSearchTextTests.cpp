/*
 * Checks the delay between typing a search and applying it. The input changes at once, while the
 * applied text follows when the debounce ends or when applyDebouncedSearchInput is called with the
 * pending update's ID. A new edit replaces the pending update, so an older ID no longer has any
 * effect. Some tests wait on the event loop for the real timer, others deliver the update by hand
 * to avoid the wait.
 */
#include "state/search/PlaylistSearchText.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include "state/SignalCounter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesk;

TEST(PlaylistSearchText, onlyTheLastEditAppliesAfterTheDebounce)
{
    PlaylistSearchText search;
    test::SignalCounter applied(&search, &PlaylistSearchText::playlistSearchTextChanged);
    QElapsedTimer sinceLastEdit;
    search.setPlaylistSearchInput(QStringLiteral("a"));
    search.setPlaylistSearchInput(QStringLiteral("ab"));
    search.setPlaylistSearchInput(QStringLiteral(" abc "));
    sinceLastEdit.start();
    EXPECT_EQ(search.playlistSearchInput(), QStringLiteral(" abc "));
    EXPECT_TRUE(search.playlistSearchText().isEmpty());

    ASSERT_TRUE(test::waitUntil([&] { return applied.count() > 0; }));
    // The clock starts just after the last edit and counts whole milliseconds, so it can read
    // slightly less than the full delay; the one millisecond allows for that.
    EXPECT_GE(sinceLastEdit.elapsed(), PlaylistSearchText::kDebounceMilliseconds - 1);
    // Gives an update left over from "a" or "ab" a chance to arrive before the exact count is
    // checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(search.playlistSearchText(), QStringLiteral(" abc ")); // as typed
    EXPECT_FALSE(search.hasPendingUpdate());
}

TEST(PlaylistSearchText, blankInputClearsAtOnceAndTheSameInputSchedulesNothing)
{
    PlaylistSearchText search;
    search.setPlaylistSearchInput(QStringLiteral("x"));
    search.applyDebouncedSearchInput(search.pendingUpdateID(), QStringLiteral("x"));
    ASSERT_EQ(search.playlistSearchText(), QStringLiteral("x"));

    search.setPlaylistSearchInput(QStringLiteral("x"));
    EXPECT_FALSE(search.hasPendingUpdate());

    search.setPlaylistSearchInput(QStringLiteral(" \n\t"));
    EXPECT_TRUE(search.playlistSearchText().isEmpty());
    EXPECT_FALSE(search.hasPendingUpdate());
}

TEST(PlaylistSearchText, aClearedOrSupersededUpdateNeverApplies)
{
    PlaylistSearchText search;
    test::SignalCounter inputs(&search, &PlaylistSearchText::playlistSearchInputChanged);
    test::SignalCounter applied(&search, &PlaylistSearchText::playlistSearchTextChanged);
    search.setPlaylistSearchInput(QStringLiteral("old"));
    const QUuid old = search.pendingUpdateID();
    search.setPlaylistSearchInput(QStringLiteral("new"));
    // This ID belongs to the update that "new" replaced, so delivering it must change nothing.
    search.applyDebouncedSearchInput(old, QStringLiteral("old"));
    EXPECT_TRUE(search.playlistSearchText().isEmpty());

    search.clearPlaylistSearch();
    EXPECT_TRUE(search.playlistSearchInput().isEmpty());
    // The three changes are "old", "new" and the clearing.
    EXPECT_EQ(inputs.count(), 3);
    // The condition never holds, so this waits out twice the debounce, long enough for a surviving
    // timer to fire.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(PlaylistSearchText::kDebounceMilliseconds * 2));
    EXPECT_EQ(applied.count(), 0);
    EXPECT_FALSE(search.hasPendingUpdate());
}

// Typing away from the applied text and back still applies it (and tells
// the table); a canonically equal spelling of the input is no edit at all.
TEST(PlaylistSearchText, TypingBackToTheAppliedTextAppliesItAgain)
{
    PlaylistSearchText search;
    search.setPlaylistSearchInput(QStringLiteral("caf\u00e9"));
    search.applyDebouncedSearchInput(search.pendingUpdateID(), search.playlistSearchInput());
    test::SignalCounter applied(&search, &PlaylistSearchText::playlistSearchTextChanged);

    // An "e" followed by the combining accent U+0301 is canonically equal to the single character
    // U+00E9.
    search.setPlaylistSearchInput(QStringLiteral("cafe\u0301"));
    EXPECT_FALSE(search.hasPendingUpdate());

    search.setPlaylistSearchInput(QStringLiteral("caf"));
    search.setPlaylistSearchInput(QStringLiteral("caf\u00e9"));
    ASSERT_TRUE(test::waitUntil([&] { return applied.count() > 0; }));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(search.playlistSearchText(), QStringLiteral("caf\u00e9"));
}
