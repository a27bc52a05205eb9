#include "ui/playlist/PlaylistTestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// A queue whose titles are words, so searches are easy to read.
void fillQueue(StateHarness& harness, const QString& names)
{
    harness.state->replaceQueue(harness.makeQueue(names), std::nullopt);
}

} // namespace

TEST(PlaylistTableSearch, ShowsTheMatchesInViewOrder)
{
    StateHarness harness;
    AppState& state = *harness.state;
    fillQueue(harness, QStringLiteral("redsea bluesky redsky greensea blue- red"));
    state.toggleFavorite(5);
    state.toggleFavorite(0);
    PlaylistTableModel model(state);

    struct Case {
        PlaylistViewMode mode;
        const char* text;
        QStringList expected;
    };
    const Case cases[] = {
        {PlaylistViewMode::playlist, "red", {"redsea", "redsky", "red"}},
        {PlaylistViewMode::playlist, "sky RED", {"redsky"}},
        {PlaylistViewMode::playlist, "missing:yes", {"blue"}},
        {PlaylistViewMode::playlist, "missing:no blue", {"bluesky"}},
        {PlaylistViewMode::playlist, "nothing", {}},
        // Within a view the matches keep the view's order.
        {PlaylistViewMode::favorites, "red", {"redsea", "red"}},
        {PlaylistViewMode::playlist, "fav:no red", {"redsky"}},
    };
    for (const Case& c : cases) {
        state.setPlaylistViewMode(c.mode);
        ASSERT_TRUE(typeSearch(state, QString::fromUtf8(c.text))) << c.text;
        ASSERT_TRUE(settle(model)) << c.text;
        EXPECT_FALSE(model.rows().isIdentity()) << c.text;
        EXPECT_EQ(shownTitles(model), c.expected) << c.text;
        EXPECT_FALSE(model.isReorderingAllowed()) << c.text;
    }

    // Clearing the search shows the plain queue again.
    state.setPlaylistViewMode(PlaylistViewMode::playlist);
    state.clearPlaylistSearch();
    ASSERT_TRUE(settle(model));
    EXPECT_TRUE(model.rows().isIdentity());
    EXPECT_EQ(model.rowCount(), 6);
}

// While a search runs the table keeps the rows it had; the switch to the
// result happens inside one model reset, never as rows that change count
// without one.
TEST(PlaylistTableSearch, RowsStayUntilTheResultAndSwitchInsideOneReset)
{
    StateHarness harness;
    AppState& state = *harness.state;
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names.append(QStringLiteral("t%1").arg(i));
    fillQueue(harness, names.join(QLatin1Char(' ')));
    PlaylistTableModel model(state);
    ASSERT_TRUE(settle(model));

    QList<int> rowsAtReset;
    QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, [&] { rowsAtReset.append(model.rowCount()); });
    SignalCounter inserted(&model, &QAbstractItemModel::rowsInserted);
    SignalCounter removed(&model, &QAbstractItemModel::rowsRemoved);
    SignalCounter resets(&model, &QAbstractItemModel::modelReset);

    BlockedThreadPool pool;
    ASSERT_TRUE(typeSearch(state, QStringLiteral("t29")));
    ASSERT_TRUE(waitUntil([&] { return !model.isUpdateQueued(); }));
    EXPECT_TRUE(model.isSearching());
    EXPECT_EQ(model.rowCount(), 300) << "rows kept while the search runs";
    EXPECT_TRUE(model.rows().isIdentity());
    EXPECT_EQ(resets.count(), 0);

    pool.release();
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(rowsAtReset, QList<int>{300});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    EXPECT_EQ(shownTitles(model), (QStringList{"t29", "t290", "t291", "t292", "t293", "t294", "t295", "t296",
                                      "t297", "t298", "t299"}));
}

// Only the newest search is applied, and a result is dropped when the queue
// changed while it ran; the next refresh searches the new content.
TEST(PlaylistTableSearch, StaleResultsAreDropped)
{
    StateHarness harness;
    AppState& state = *harness.state;
    fillQueue(harness, QStringLiteral("alpha beta gamma"));
    PlaylistTableModel model(state);
    ASSERT_TRUE(settle(model));
    SignalCounter resets(&model, &QAbstractItemModel::modelReset);

    {
        // Two searches started before either has run.
        BlockedThreadPool pool;
        ASSERT_TRUE(typeSearch(state, QStringLiteral("alpha")));
        ASSERT_TRUE(waitUntil([&] { return !model.isUpdateQueued(); }));
        ASSERT_TRUE(typeSearch(state, QStringLiteral("a")));
        ASSERT_TRUE(waitUntil([&] { return !model.isUpdateQueued(); }));
    }
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shownTitles(model), (QStringList{"alpha", "beta", "gamma"}));

    {
        // A title edit while a search waits: the search over the old titles
        // is dropped and the new title is found.
        BlockedThreadPool pool;
        ASSERT_TRUE(typeSearch(state, QStringLiteral("omega")));
        ASSERT_TRUE(waitUntil([&] { return !model.isUpdateQueued(); }));
        state.applyLocalTitle(QStringLiteral("omega"), 1);
    }
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(shownTitles(model), QStringList{"omega"});
    EXPECT_EQ(resets.count(), 2);
}

// The texts to search can be folded before any search runs (the table asks
// for it as soon as something is typed), and are dropped once nothing is
// typed or searched.
TEST(PlaylistTableSearch, TextsAreFoldedAheadOfTheSearch)
{
    StateHarness harness;
    AppState& state = *harness.state;
    fillQueue(harness, QStringLiteral("alpha beta gamma"));

    PlaylistTableSearch search;
    search.prepare(state);
    ASSERT_TRUE(waitUntil([&] { return search.index().revision() == state.trackContentRevision(); }));
    EXPECT_EQ(search.index().entries().size(), 3);
    EXPECT_TRUE(state.playlistSearchText().isEmpty());

    PlaylistTableModel model(state);
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.searchIndexRevision(), PlaylistSearchIndex::kNoRevision);
    state.setPlaylistSearchInput(QStringLiteral("gam"));
    ASSERT_TRUE(waitUntil([&] { return model.searchIndexRevision() == state.trackContentRevision(); }));
    ASSERT_TRUE(waitUntil([&] { return state.playlistSearchText() == QStringLiteral("gam"); }));
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(shownTitles(model), QStringList{"gamma"});

    state.clearPlaylistSearch();
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.searchIndexRevision(), PlaylistSearchIndex::kNoRevision);
    EXPECT_EQ(model.rowCount(), 3);
}
