#include "ui/playlist/PlaylistTestSupport.h"

#include "core/VeskPaths.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The rows a model announces as changed, in order.
struct ChangedRows {
    explicit ChangedRows(const QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
            [this](const QModelIndex& first, const QModelIndex& last) {
                for (int row = first.row(); row <= last.row(); ++row)
                    rows.append(row);
                std::sort(rows.begin(), rows.end());
            });
    }
    QObject context;
    QList<int> rows;
};

} // namespace

TEST(PlaylistTableModel, RowsShowTheQueueWithItsRoles)
{
    StateHarness harness;
    AppState& state = *harness.state;
    state.replaceQueue(harness.makeQueue(QStringLiteral("a b- c")), 2);
    PlaylistTableModel model(state);
    ASSERT_TRUE(settle(model));

    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_EQ(shownTitles(model), (QStringList{"a", "b", "c"}));
    const QModelIndex missing = model.index(1, 0);
    EXPECT_EQ(missing.data(PlaylistTableModel::TrackIDRole).toString(), state.tracks()[1].id);
    EXPECT_EQ(missing.data(PlaylistTableModel::QueueIndexRole).toLongLong(), 1);
    EXPECT_FALSE(missing.data(PlaylistTableModel::IsAvailableRole).toBool());
    EXPECT_EQ(missing.data(PlaylistTableModel::SubtitleRole).toString(),
        QStringLiteral("Missing: ") + VeskPaths::path(state.tracks()[1].url));

    const auto isCurrent = [&](int row) { return model.index(row, 0).data(PlaylistTableModel::IsCurrentRole).toBool(); };
    EXPECT_FALSE(isCurrent(0));
    EXPECT_TRUE(isCurrent(2));
    EXPECT_FALSE(model.index(2, 0).data(PlaylistTableModel::IsPlayingRole).toBool());
    EXPECT_EQ(model.currentRow(), 2);
    // Rows outside the table show nothing.
    EXPECT_FALSE(model.index(3, 0).data().isValid());
    EXPECT_FALSE(model.reference(-1));
}

// Changes published one after another cost one reset, carried out later by
// the queued update; until then the rows stay exactly as they were, even
// though the queue under them is already different.
TEST(PlaylistTableModel, ChangesWithinOneTurnCollapseIntoOneResetAndRowsHoldUntilThen)
{
    StateHarness harness;
    AppState& state = *harness.state;
    state.replaceQueue(harness.makeQueue(QStringLiteral("a b c d")), 0);
    PlaylistTableModel model(state);
    ASSERT_TRUE(settle(model));
    SignalCounter resets(&model, &QAbstractItemModel::modelReset);
    SignalCounter inserted(&model, &QAbstractItemModel::rowsInserted);
    SignalCounter removed(&model, &QAbstractItemModel::rowsRemoved);

    state.removeTracks({1});
    state.moveTracks(0, 3);
    state.toggleFavorite(0);
    state.replaceQueue(harness.makeQueue(QStringLiteral("e f")), std::nullopt);

    EXPECT_TRUE(model.isUpdateQueued());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(shownTitles(model), (QStringList{"a", "b", "c", "d"}));
    // A row still answers for the track it showed, not for the entry now at
    // its index.
    EXPECT_EQ(model.reference(1)->trackID, harness.makeQueue(QStringLiteral("b"))[0].id);
    EXPECT_FALSE(model.reference(1)->resolve(state.tracks()));

    ASSERT_TRUE(settle(model));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    EXPECT_EQ(shownTitles(model), (QStringList{"e", "f"}));
}

// A change of only the current entry or of playing refreshes the rows of
// the old and the new current entry, and nothing is reset.
TEST(PlaylistTableModel, CurrentEntryChangesRefreshOnlyTheirRows)
{
    StateHarness harness;
    AppState& state = *harness.state;
    state.replaceQueue(harness.makeQueue(QStringLiteral("a b c d e f g h")), 3);
    PlaylistTableModel model(state);
    ASSERT_TRUE(settle(model));
    SignalCounter resets(&model, &QAbstractItemModel::modelReset);
    ChangedRows changed(model);
    QList<bool> selectionScrolls;
    QObject::connect(&model, &PlaylistTableModel::selectionUpdateRequested,
        [&](bool scroll) { selectionScrolls.append(scroll); });

    state.playTrack(7, false);
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changed.rows, (QList<int>{3, 7}));
    EXPECT_EQ(selectionScrolls, QList<bool>{true}) << "a new current entry is scrolled into view";
    EXPECT_EQ(model.currentRow(), 7);
}

// View modes other than the plain queue show the state's list for the mode;
// going back shows the queue itself.
TEST(PlaylistTableModel, ViewModesShowTheStateListsAndBack)
{
    StateHarness harness;
    AppState& state = *harness.state;
    state.replaceQueue(harness.makeQueue(QStringLiteral("a b c d")), std::nullopt);
    state.toggleFavorite(3);
    state.toggleFavorite(1);
    PlaylistTableModel model(state);

    state.setPlaylistViewMode(PlaylistViewMode::favorites);
    ASSERT_TRUE(settle(model));
    EXPECT_FALSE(model.rows().isIdentity());
    EXPECT_EQ(model.rows().indexes(), state.trackIndexes(PlaylistViewMode::favorites));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(model.isReorderingAllowed());

    state.setPlaylistViewMode(PlaylistViewMode::playlist);
    ASSERT_TRUE(settle(model));
    EXPECT_TRUE(model.rows().isIdentity());
    EXPECT_EQ(shownTitles(model), (QStringList{"a", "b", "c", "d"}));
}

// Without its state the model shows nothing and does nothing.
TEST(PlaylistTableModel, OutlivingTheStateEmptiesTheTable)
{
    auto harness = std::make_unique<StateHarness>();
    harness->state->replaceQueue(harness->makeQueue(QStringLiteral("a b")), 0);
    PlaylistTableModel model(*harness->state);
    ASSERT_EQ(model.rowCount(), 2);
    harness.reset();
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.currentRow());
}
