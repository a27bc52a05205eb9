/*
 * Tests the playlist table's context menu by asking the view for a row's menu and triggering its
 * actions as a user would. The actions change the shared AppState or the library, and the tests
 * read the result back from there. The table's model catches up with the queue later than the
 * state does, so settle() is needed before rows are trusted again after a change. Several tests
 * use that gap, or a change made while a dialog is open, to check that an action does not hit a
 * different track.
 */
#include "ui/playlist/PlaylistTestSupport.h"

#include "library/MusicLibraryStore.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "ui/common/ChoiceListPopup.h"
#include "ui/playlist/PlaylistContextMenu.h"
#include "ui/playlist/PlaylistLocalTitleDialog.h"
#include "ui/playlist/PlaylistTableView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QMenu>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Separators become "-", so a single list comparison covers both the order and the grouping of the
// items.
QStringList itemTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// Finds the first action with this exact text on the menu's top level, without looking into
// submenus, and returns null when there is none. That null is how the tests check that an item is
// absent.
QAction* item(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

std::optional<SavedPlaylist> addPlaylist(MusicLibraryStore& library, const QString& name, SavedPlaylistKind kind)
{
    return library.addPlaylist(name, std::nullopt, kind, {}, {}, true, std::nullopt, std::nullopt,
        std::nullopt);
}

// Holds a queue and the table that shows it. In the queue text, an entry such as "b-" is one whose
// file cannot be revealed.
struct MenuFixture {
    explicit MenuFixture(const QString& queue, std::optional<qsizetype> current = std::nullopt)
    {
        harness.state->replaceQueue(harness.makeQueue(queue), current);
        view = std::make_unique<PlaylistTableView>(*harness.state, harness.library());
        // Lets the model take in the queue first, so that menus can be asked for by row at once.
        settle(*view->playlistModel());
    }
    AppState& state() { return *harness.state; }
    MusicLibraryStore& library() { return harness.library(); }

    // Members are destroyed in reverse order, so the view goes before the state and library it was
    // given.
    StateHarness harness;
    std::unique_ptr<PlaylistTableView> view;
};

} // namespace

TEST(PlaylistContextMenu, ItemsFollowTheStateOfTheClickedTrack)
{
    MenuFixture fixture(QStringLiteral("a b- c"));
    AppState& state = fixture.state();
    // Sets up one difference per row: row 0 is a favorite, row 1 has no file to show, and row 2
    // waits in Up Next.
    state.toggleFavorite(0);
    state.addToUpNext(2);
    ASSERT_TRUE(addPlaylist(fixture.library(), QStringLiteral("Smart"), SavedPlaylistKind::smart));

    std::unique_ptr<QMenu> first = fixture.view->contextMenuForRow(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), QStringLiteral("Track"));
    // Only smart playlists: no "Add to Playlist".
    EXPECT_EQ(itemTitles(*first),
        (QStringList{"Play Track", "Remove Favorite", "Add to Up Next", "-", "Reveal in File Manager", "Copy Path",
            "Edit Local Title\u2026", "Refresh Artwork", "-", "Remove Track"}));
    EXPECT_TRUE(item(*first, QStringLiteral("Reveal in File Manager"))->isEnabled());

    std::unique_ptr<QMenu> missing = fixture.view->contextMenuForRow(1);
    // The row of the missing file keeps its items; revealing it is disabled rather than left out.
    EXPECT_EQ(item(*missing, QStringLiteral("Add to Favorites")) != nullptr, true);
    EXPECT_FALSE(item(*missing, QStringLiteral("Reveal in File Manager"))->isEnabled());

    std::unique_ptr<QMenu> waiting = fixture.view->contextMenuForRow(2);
    EXPECT_TRUE(item(*waiting, QStringLiteral("Remove from Up Next")));
    // Once Up Next has played it, the track can be added again.
    ASSERT_EQ(state.dequeueUpNextIndex(), 2);
    // A menu's items are fixed when it is built, so a new one is needed to see the change in Up
    // Next.
    std::unique_ptr<QMenu> played = fixture.view->contextMenuForRow(2);
    EXPECT_TRUE(item(*played, QStringLiteral("Add to Up Next")));

    // Below the last row there is no menu.
    EXPECT_FALSE(fixture.view->contextMenuForRow(3));
    EXPECT_FALSE(fixture.view->contextMenuForRow(-1));
}

// Two manual playlists of the same name each get their own item, which adds
// to that very playlist.
TEST(PlaylistContextMenu, PlaylistItemsAddToThePlaylistTheyName)
{
    MenuFixture fixture(QStringLiteral("a b"));
    AppState& state = fixture.state();
    fixture.library().noteTracks({libraryTrackSource(state.tracks()[0]), libraryTrackSource(state.tracks()[1])}, {});
    const SavedPlaylist first = *addPlaylist(fixture.library(), QStringLiteral("Mix"), SavedPlaylistKind::manual);
    const SavedPlaylist second = *addPlaylist(fixture.library(), QStringLiteral("Mix"), SavedPlaylistKind::manual);
    ASSERT_TRUE(addPlaylist(fixture.library(), QStringLiteral("Rules"), SavedPlaylistKind::smart));

    std::unique_ptr<QMenu> menu = fixture.view->contextMenuForRow(1);
    QAction* submenuItem = item(*menu, QStringLiteral("Add to Playlist"));
    ASSERT_TRUE(submenuItem && submenuItem->menu());
    const QList<QAction*> playlists = submenuItem->menu()->actions();
    // Three playlists exist, but the smart one is not offered, which leaves the two named "Mix".
    ASSERT_EQ(playlists.size(), 2);

    // The store keeps one order of its own; find which item is which by what
    // it does.
    playlists[1]->trigger();
    // Reads the library afresh at each call, so it sees what the last triggered item did. An
    // unknown id gives an empty list.
    const auto members = [&](const QUuid& id) {
        for (const SavedPlaylist& playlist : fixture.library().playlists()) {
            if (playlist.id == id)
                return playlist.trackIDs;
        }
        return QList<QString>();
    };
    const QList<QString> expected{state.tracks()[1].id};
    // The inequality of two truth values means that exactly one playlist received the track;
    // adding to both or to neither fails.
    EXPECT_TRUE((members(first.id) == expected) != (members(second.id) == expected));
    // The other item fills the other playlist. The first one must still hold the track just once.
    playlists[0]->trigger();
    EXPECT_EQ(members(first.id), expected);
    EXPECT_EQ(members(second.id), expected);
}

// Items act on the right-clicked row, not on the current one.
TEST(PlaylistContextMenu, ItemsActOnTheClickedRow)
{
    MenuFixture fixture(QStringLiteral("a b c d"), 0);
    AppState& state = fixture.state();
    ASSERT_EQ(fixture.view->currentIndex().row(), 0);

    // The temporary menu lives until the end of the full statement, so its action is still valid
    // while it is triggered. The first action is "Play Track".
    fixture.view->contextMenuForRow(2)->actions().first()->trigger();
    EXPECT_EQ(state.currentIndex(), 2);
    ASSERT_TRUE(settle(*fixture.view->playlistModel()));
    EXPECT_EQ(fixture.view->currentIndex().row(), 2);

    std::unique_ptr<QMenu> menu = fixture.view->contextMenuForRow(1);
    // Row 2 is current by now, so a favorite on the track of row 1 proves that the clicked row
    // counts.
    item(*menu, QStringLiteral("Add to Favorites"))->trigger();
    EXPECT_EQ(state.favoriteTrackIDs(), QSet<QString>{state.tracks()[1].id});
    item(*fixture.view->contextMenuForRow(3), QStringLiteral("Remove Track"))->trigger();
    EXPECT_EQ(queueTitles(state), (QStringList{"a", "b", "c"}));
}

// An item chosen after the queue changed under the open menu does nothing,
// even though another track now sits at the recorded index.
TEST(PlaylistContextMenu, AStaleRowIsNeverActedOn)
{
    MenuFixture fixture(QStringLiteral("a b c d"));
    AppState& state = fixture.state();
    std::unique_ptr<QMenu> menu = fixture.view->contextMenuForRow(1);

    // The menu was opened for "b" at index 1. With "a" gone, "b" sits at 0 and "c" at 1, so acting
    // on the recorded index alone would hit "c".
    state.removeTracks({0});
    for (const char* title : {"Play Track", "Add to Favorites", "Add to Up Next", "Remove Track"})
        item(*menu, QString::fromUtf8(title))->trigger();
    EXPECT_EQ(state.currentIndex(), std::nullopt);
    EXPECT_TRUE(state.favoriteTrackIDs().isEmpty());
    EXPECT_TRUE(state.upNextTrackIDs().isEmpty());
    EXPECT_EQ(queueTitles(state), (QStringList{"b", "c", "d"}));

    // Until its refresh the table's row 1 still shows "b" at its old index:
    // it offers no menu for it meanwhile.
    EXPECT_FALSE(fixture.view->contextMenuForRow(1));
    // After the refresh "b" is in row 0, and its new menu removes it as usual.
    ASSERT_TRUE(settle(*fixture.view->playlistModel()));
    item(*fixture.view->contextMenuForRow(0), QStringLiteral("Remove Track"))->trigger();
    EXPECT_EQ(queueTitles(state), (QStringList{"c", "d"}));
}

// The local title is given to the entry the menu was opened for, and only
// if the queue still holds it there when the dialog closes.
TEST(PlaylistContextMenu, EditLocalTitleRenamesOnlyTheSameEntry)
{
    MenuFixture fixture(QStringLiteral("a b c"));
    AppState& state = fixture.state();
    const auto answerDialog = [](const QString& title, std::function<void()> meanwhile = {}) {
        // Triggering the item blocks in the modal dialog's own event loop, so the answer is queued
        // beforehand and runs inside that loop. Title and callback are captured by value because
        // this function has returned by then.
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<PlaylistLocalTitleDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            // Runs while the dialog is still open, so the queue can change between opening the
            // menu and accepting the title.
            if (meanwhile)
                meanwhile();
            dialog->titleField()->setText(title);
            dialog->accept();
        });
    };

    // The surrounding spaces and the line break are stripped, which leaves "Renamed" as the title.
    answerDialog(QStringLiteral("  Renamed\n"));
    item(*fixture.view->contextMenuForRow(1), QStringLiteral("Edit Local Title\u2026"))->trigger();
    EXPECT_EQ(queueTitles(state), (QStringList{"a", "Renamed", "c"}));

    ASSERT_TRUE(settle(*fixture.view->playlistModel()));
    // The dialog is opened for "c" at index 2. Removing "a" moves it to index 1, so on closing the
    // new title is dropped and "c" keeps its name.
    answerDialog(QStringLiteral("Other"), [&] { state.removeTracks({0}); });
    item(*fixture.view->contextMenuForRow(2), QStringLiteral("Edit Local Title\u2026"))->trigger();
    EXPECT_EQ(queueTitles(state), (QStringList{"Renamed", "c"}));
}

// Many playlists open one filterable list instead of a submenu that would
// spread in columns across the screen; choosing one adds the row's track.
TEST(PlaylistContextMenu, ManyPlaylistsOpenOneFilterableList)
{
    MenuFixture fixture(QStringLiteral("a b"));
    AppState& state = fixture.state();
    fixture.library().noteTracks({libraryTrackSource(state.tracks()[0]), libraryTrackSource(state.tracks()[1])}, {});
    // Numbers are padded to two digits, giving "Mix 01" to "Mix 40", so the text "mix 17" fits a
    // single name.
    for (int i = 1; i <= 40; ++i)
        ASSERT_TRUE(addPlaylist(
            fixture.library(), QStringLiteral("Mix %1").arg(i, 2, 10, QLatin1Char('0')), SavedPlaylistKind::manual));

    std::unique_ptr<QMenu> menu = fixture.view->contextMenuForRow(1);
    QAction* add = item(*menu, QStringLiteral("Add to Playlist"));
    ASSERT_TRUE(add);
    // With 40 playlists the item has no submenu, whereas the two playlists of the earlier test
    // were listed in one.
    EXPECT_FALSE(add->menu());
    add->trigger();
    ChoiceListPopup* popup = nullptr;
    // trigger() returns nothing, so the popup is found among the application's visible top-level
    // windows.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* shown = qobject_cast<ChoiceListPopup*>(widget); shown && shown->isVisible())
            popup = shown;
    }
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->shownTexts().size(), 40);
    // Typed in lower case on purpose: the filter has to match "Mix 17" regardless of case.
    QTest::keyClicks(popup->filterField(), QStringLiteral("mix 17"));
    ASSERT_EQ(popup->shownTexts(), QStringList({QStringLiteral("Mix 17")}));
    QTest::keyClick(popup->filterField(), Qt::Key_Return);
    // Goes through all 40 playlists, so a track added to a wrong one is found as well. The
    // expected track is "b", from row 1 where the menu was opened.
    for (const SavedPlaylist& playlist : fixture.library().playlists())
        EXPECT_EQ(playlist.trackIDs, playlist.name == QStringLiteral("Mix 17") ? QList<QString>{state.tracks()[1].id} : QList<QString>()) << playlist.name.toStdString();
}
