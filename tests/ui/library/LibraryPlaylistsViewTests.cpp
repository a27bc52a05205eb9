/*
 * Drives the library window as a user would, through its buttons, fields, sheets and drops, and
 * checks what reaches the store and what the sidebar then shows. Each test opens a harness window
 * over a small library, acts on a widget, and reads the result from the library by name or from
 * the view's state. The album grid is also tested alone, with a recorder in place of the cover
 * loader. Sheets and some updates arrive through the event loop, so the tests wait or process
 * events before looking at them.
 */
#include "ui/library/LibraryManagerViewHarness.h"

#include "ui/common/InlineRenameField.h"
#include "ui/library/LibraryAlbumGrid.h"
#include "ui/library/LibraryNameEntryView.h"
#include "ui/library/LibrarySidebarModel.h"
#include "ui/library/LibraryTrackDragPayload.h"
#include "ui/library/LibraryTrackTableModel.h"
#include "ui/library/SmartPlaylistEditorView.h"
#include "ui/library/SmartPlaylistRuleRow.h"

#include "state/StateTestTracks.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// Ann's album "One" has two tracks and the other two albums have one each, which gives four
// records and three albums. The path is also the id by which playlists refer to a track.
QList<LibraryTrackRecord> fourRecords()
{
    return {makeRecord("/m/a.flac", "A", "Ann", "One"), makeRecord("/m/b.flac", "B", "Ann", "One"),
        makeRecord("/m/c.flac", "C", "Bob", "Two"), makeRecord("/m/d.flac", "D", "Cy", "Three")};
}

// Finds the first playlist with exactly this name, or null. The pointer leads into the library's
// own list, so it should be used before the library changes again; copy the id to keep hold of a
// playlist for longer.
const SavedPlaylist* playlistNamed(MusicLibraryStore& library, const QString& name)
{
    for (const SavedPlaylist& playlist : library.playlists()) {
        if (playlist.name == name)
            return &playlist;
    }
    return nullptr;
}

// Lists each row below the "Playlists" header as title, depth and count. Reading goes on to the
// last row, so this relies on no other section following.
QStringList playlistRows(LibrarySidebarModel* model)
{
    QStringList rows;
    bool inPlaylists = false;
    for (int r = 0; r < model->rowCount(); ++r) {
        const auto& row = model->row(r);
        if (inPlaylists)
            rows.append(QStringLiteral("%1 %2 %3").arg(row.title).arg(row.depth).arg(row.count));
        // The flag is set after the row has been handled, which keeps the header itself out of the
        // list.
        inPlaylists = inPlaylists || (row.isHeader && row.title == "Playlists");
    }
    return rows;
}

// Waits only until the sheet exists, not until it is visible, which is enough to operate its
// widgets. The result is null if none turns up, so callers assert on it.
template <typename T>
T* openSheet(QWidget* parent)
{
    T* sheet = nullptr;
    waitUntil([&] {
        sheet = parent->findChild<T*>();
        return sheet != nullptr;
    });
    return sheet;
}

// Follows one playlist from the "+" button through naming, then renames and deletes its folder.
// The steps build on each other: the selection left by one decides what the next button acts on.
TEST(LibraryPlaylistsView, TreeBarAndInlineCreationWithRenameKeptAcrossRebuilds)
{
    const PlaylistFolder folder = makeFolder("Folder F");
    const SavedPlaylist inside = makePlaylist("Inside", {"/m/a.flac", "/m/b.flac"}, folder.id);
    const SavedPlaylist smart = makePlaylist("Smart One", {}, std::nullopt, SavedPlaylistKind::smart);
    LibraryWindowHarness h(fourRecords(), {inside, smart}, {folder});
    ASSERT_TRUE(h.show());
    // The last number is tracks for a playlist and direct playlists for a folder. The smart
    // playlist has no rules here and counts all four records.
    EXPECT_EQ(playlistRows(h.view->sidebarModel()), QStringList({"Smart One 0 4", "Folder F 0 1", "Inside 1 2"}));
    EXPECT_EQ(h.view->playlistCountLabel()->text(), "2 playlists");
    // At the start neither a playlist nor a folder is selected and the queue is empty, so none of
    // these buttons has anything to act on.
    EXPECT_FALSE(h.view->sidebarDeleteButton()->isEnabled());
    EXPECT_FALSE(h.view->sidebarRenameButton()->isEnabled());
    EXPECT_FALSE(h.view->saveQueueButton()->isEnabled());

    h.view->selectSidebar(LibrarySidebarSelection::playlist(inside.id));
    EXPECT_TRUE(h.view->sidebarDeleteButton()->isEnabled());
    // Editing rules makes sense only for a smart playlist, and "Inside" is a manual one.
    EXPECT_FALSE(h.view->editRulesButton()->isVisibleTo(h.view.get()));
    // The new playlist goes into the folder of the selected one, becomes the selection itself, and
    // opens its rename field at once.
    h.view->sidebarAddButton()->click();
    const SavedPlaylist* created = playlistNamed(h.library(), "New Playlist");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->folderID, folder.id);
    EXPECT_EQ(h.view->state().sidebarSelection, LibrarySidebarSelection::playlist(created->id));
    InlineRenameField* field = h.view->inlineRenameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "New Playlist");
    // The text is selected a little after the field appears, so that typing replaces the suggested
    // name; the test has to wait for it.
    waitUntil([&] { return !field->selectedText().isEmpty(); });
    EXPECT_EQ(field->selectedText(), "New Playlist");
    // The id is copied because the folder created next changes the library, after which the
    // pointer should not be used.
    const QUuid createdID = created->id;

    // The library changes while the rename is open: the field stays.
    field->setText("  Road   Trip ");
    // A new folder rebuilds the sidebar rows. The half-typed name must survive that, so the field
    // has to be the same object as before.
    h.library().createFolder("Another", std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.view->inlineRenameField(), field);
    // The row may have moved, so it is looked up by its key; the field must sit on the row that
    // now belongs to the playlist being renamed.
    EXPECT_EQ(h.view->sidebar()->indexWidget(h.view->sidebarModel()->index(h.view->sidebarModel()->rowOfKey(
                  LibraryPlaylistTree::playlistRowID(createdID)))),
        field->parentWidget());
    // The signal is sent twice in a row: the first commit ends the rename, and the second must
    // find nothing left to do.
    Q_EMIT field->committed();
    Q_EMIT field->committed();
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.view->inlineRename());
    ASSERT_TRUE(playlistNamed(h.library(), "Road Trip"));
    EXPECT_EQ(playlistNamed(h.library(), "Road Trip")->id, createdID);
    EXPECT_EQ(h.view->playlistCountLabel()->text(), "3 playlists");

    // The pencil on a folder; spaces only keep the name.
    h.view->selectSidebar(LibrarySidebarSelection::folder(folder.id));
    h.view->sidebarRenameButton()->click();
    ASSERT_TRUE(h.view->inlineRenameField());
    h.view->inlineRenameField()->setText("   ");
    Q_EMIT h.view->inlineRenameField()->committed();
    // "Another" stands first although it was created later, so "Folder F" is looked for by name
    // and not by position.
    EXPECT_EQ(h.library().folders().at(0).name, "Another");
    EXPECT_TRUE(std::any_of(h.library().folders().cbegin(), h.library().folders().cend(),
        [](const PlaylistFolder& f) { return f.name == "Folder F"; }));

    // Delete after the confirmation: the folder's playlists move to the top.
    h.view->sidebarDeleteButton()->click();
    auto* box = openSheet<QMessageBox>(h.view.get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Delete Library Item?");
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Delete")
            button->click();
    }
    // Only "Another" is left. The deleted folder was the selection, so the view falls back to all
    // songs.
    EXPECT_EQ(h.library().folders().size(), 1);
    EXPECT_EQ(h.view->state().sidebarSelection, LibrarySidebarSelection::allSongs());
    EXPECT_FALSE(playlistNamed(h.library(), "Inside")->folderID);
}

// With many playlists the section lies below what the sidebar shows: a new
// folder or playlist comes into view, so that its name is not typed blind.
TEST(LibraryPlaylistsView, NewRowsComeIntoViewBeforeTheirNameIsTyped)
{
    QList<SavedPlaylist> mixes;
    // Two digits keep "Mix 00" to "Mix 79" in the same order whether sorted as text or as numbers.
    for (int i = 0; i < 80; ++i)
        mixes.append(makePlaylist(QStringLiteral("Mix %1").arg(i, 2, 10, QLatin1Char('0')), {}));
    LibraryWindowHarness h(fourRecords(), mixes);
    ASSERT_TRUE(h.show());
    QListView* sidebar = h.view->sidebar();
    LibrarySidebarModel* rows = h.view->sidebarModel();
    // The whole row must lie inside the visible area; a row cut by the edge does not count. A key
    // without a row gives false.
    const auto rowInView = [&](const QString& key) {
        const int row = rows->rowOfKey(key);
        return row >= 0 && sidebar->viewport()->rect().contains(sidebar->visualRect(rows->index(row)));
    };
    // Establishes the starting point: if the last mix were already visible, the checks below would
    // prove nothing about scrolling.
    ASSERT_FALSE(rowInView(LibraryPlaylistTree::playlistRowID(mixes.last().id)));

    // "+": the new row is selected and renamed where the user sees it.
    h.view->sidebarAddButton()->click();
    const SavedPlaylist* created = playlistNamed(h.library(), "New Playlist");
    ASSERT_TRUE(created);
    // Checked before any further events are processed, so the scrolling has to happen as part of
    // the click.
    EXPECT_TRUE(rowInView(LibraryPlaylistTree::playlistRowID(created->id)));
    InlineRenameField* field = h.view->inlineRenameField();
    ASSERT_TRUE(field);
    // The field takes its place in the row only once the pending layout events have run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->isVisible());
    // The field's corner is translated into the coordinates of the visible area, because the field
    // sits inside a row widget and has a position relative to that.
    EXPECT_TRUE(sidebar->viewport()->rect().contains(
        QRect(field->mapTo(sidebar->viewport(), QPoint(0, 0)), field->size())));
    Q_EMIT field->cancelled();

    // The toolbar's sheets: the row of what they made comes into view.
    sidebar->scrollToTop();
    // The list was scrolled back to the top, so the row can be visible only if creating the folder
    // moved the view.
    h.view->newFolderButton()->click();
    auto* prompt = openSheet<LibraryNameEntryView>(h.view.get());
    ASSERT_TRUE(prompt);
    // The suggested name is accepted as it stands; the folder is then found as the only one in the
    // library.
    prompt->actionButton()->click();
    ASSERT_EQ(h.library().folders().size(), 1);
    EXPECT_TRUE(rowInView(LibraryPlaylistTree::folderRowID(h.library().folders().at(0).id)));
    QCoreApplication::processEvents();

    // Back to the top again, so that the smart playlist has to bring its own row into view.
    sidebar->scrollToTop();
    h.view->smartPlaylistButton()->click();
    auto* editor = openSheet<SmartPlaylistEditorView>(h.view.get());
    ASSERT_TRUE(editor);
    editor->nameField()->setText("Zz Loved");
    editor->confirmButton()->click();
    const SavedPlaylist* smart = playlistNamed(h.library(), "Zz Loved");
    ASSERT_TRUE(smart);
    EXPECT_TRUE(rowInView(LibraryPlaylistTree::playlistRowID(smart->id)));
}

TEST(LibraryPlaylistsView, DropsAppendNewIdsAndRefuseForeignDragsAndSmartRows)
{
    const SavedPlaylist manual = makePlaylist("Manual", {"/m/b.flac"});
    const SavedPlaylist smart = makePlaylist("Smart", {}, std::nullopt, SavedPlaylistKind::smart);
    LibraryWindowHarness h(fourRecords(), {manual, smart});
    ASSERT_TRUE(h.show());

    // The row drag carries the selected rows in display order.
    QTableView* table = h.view->trackTable();
    // The ids are given with d before a, so the expected a, d shows that the order comes from the
    // table and not from the selection.
    h.view->setSelectedTrackIDs({"/m/d.flac", "/m/a.flac"});
    // mimeData hands its result to the caller, hence the owning pointer. The selected indexes are
    // cells, not rows, yet each track may appear only once.
    std::unique_ptr<QMimeData> dragged(h.view->trackModel()->mimeData(table->selectionModel()->selectedIndexes()));
    EXPECT_EQ(LibraryTrackDragPayload::decoded(dragged->data(LibraryTrackDragPayload::kMimeType))->trackIDs,
        QList<QString>({"/m/a.flac", "/m/d.flac"}));

    // A drag offered by another program: no highlight, nothing dropped.
    LibrarySidebarModel* rows = h.view->sidebarModel();
    QListView* sidebar = h.view->sidebar();
    QMimeData foreign;
    // The payload is well formed and has the right type, so a refusal cannot be due to its
    // content. What is missing is a source widget, as with a drag from another program.
    foreign.setData(LibraryTrackDragPayload::kMimeType, LibraryTrackDragPayload{{"/m/c.flac"}}.encoded());
    for (const QUuid& id : {manual.id, smart.id}) {
        // visualRect is given in viewport coordinates, which is why the events are sent to the
        // viewport and not to the list.
        const QPoint at = sidebar->visualRect(rows->index(rows->rowOf(LibrarySidebarSelection::playlist(id)))).center();
        QDragMoveEvent move(at, Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sidebar->viewport(), &move);
        EXPECT_FALSE(move.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sidebar->viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    // Neither of the refused drags may leave a row highlighted.
    EXPECT_FALSE(h.view->dropTargetPlaylistID());

    // Our own drag over the manual row, then its drop.
    h.view->setDropTargetPlaylist(manual.id);
    const int manualRow = rows->rowOf(LibrarySidebarSelection::playlist(manual.id));
    EXPECT_TRUE(rows->index(manualRow).data(LibrarySidebarModel::IsDropTargetRole).toBool());
    // Handing over the data directly passes by the drag events tested above. The playlist holds b;
    // d is added, b is already there, the unknown path is dropped, and a is added, which gives b,
    // d, a.
    h.view->acceptDroppedTrackData(LibraryTrackDragPayload{{"/m/d.flac", "/m/b.flac", "/gone.flac", "/m/a.flac"}}.encoded(),
        manual.id);
    // Unreadable data and an empty list must both leave the playlist as the first drop made it.
    h.view->acceptDroppedTrackData("not json", manual.id);
    h.view->acceptDroppedTrackData(R"({"trackIDs": []})", manual.id);
    // The highlight goes away only after the drop has been handled, so its end is waited for.
    waitUntil([&] { return !h.view->dropTargetPlaylistID(); });
    EXPECT_EQ(playlistNamed(h.library(), "Manual")->trackIDs,
        QList<QString>({"/m/b.flac", "/m/d.flac", "/m/a.flac"}));
    // The row is looked up afresh, because the sidebar may have been rebuilt since the drop.
    EXPECT_FALSE(rows->index(rows->rowOf(LibrarySidebarSelection::playlist(manual.id)))
                     .data(LibrarySidebarModel::IsDropTargetRole)
                     .toBool());
}

TEST(LibraryPlaylistsView, OnlyShownCardsAskForCoversAndLeavingWithdraws)
{
    // Keeps the stop token of each request, so the test can later see which ones were withdrawn.
    struct Asked {
        QString id;
        std::stop_token stop;
    };
    // Declared before the grid, so it is still alive while the grid, whose callback writes to it,
    // is being destroyed.
    QList<Asked> asked;
    // The callback records the request and delivers no cover, so the requests stay open and can
    // still be withdrawn.
    LibraryAlbumGrid grid([&](const LibraryTrackRecord& record, int size, auto, std::stop_token stop) {
        EXPECT_EQ(size, 384);
        asked.append({record.id, stop});
    });
    QList<LibraryAlbumGroup> groups;
    for (int i = 0; i < 60; ++i) {
        // The number in the path is the index of the card, which lets a request be traced back to
        // its card below.
        const QString id = QStringLiteral("/m/%1.flac").arg(i);
        groups.append({id, "Album", "Artist", {makeRecord(id, id)}});
    }
    // The small size is set before showing, so that only a few of the 60 cards fit and ask for a
    // cover.
    grid.resize(420, 300);
    grid.setGroups(groups);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const qsizetype firstAsked = asked.size();
    EXPECT_GT(firstAsked, 0);
    EXPECT_LT(firstAsked, 12);
    for (const Asked& a : asked) {
        // Takes the last part of the path and cuts it at the dot: "/m/7.flac" becomes "7.flac",
        // then card 7.
        const int card = int(a.id.section('/', -1).section('.', 0, 0).toInt());
        EXPECT_TRUE(grid.cardRect(card).intersects(grid.viewport()->rect())) << a.id.toStdString();
    }
    // At the far end none of the first cards is in view, so all their requests must be stopped,
    // while those of the newly shown cards stay open.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    for (qsizetype i = 0; i < firstAsked; ++i)
        EXPECT_TRUE(asked.at(i).stop.stop_requested()) << asked.at(i).id.toStdString();
    EXPECT_GT(asked.size(), firstAsked);
    EXPECT_FALSE(asked.last().stop.stop_requested());

    // A new artwork revision asks again for the cards in view.
    const qsizetype beforeRevision = asked.size();
    grid.setArtworkRevision(7);
    EXPECT_TRUE(asked.at(beforeRevision - 1).stop.stop_requested());
    // What was added since the first showing is the number of cards now in view, and just those
    // ask again. With 6 requests at first and 10 before the revision, 4 cards are in view and the
    // total becomes 14.
    EXPECT_EQ(asked.size(), beforeRevision + (beforeRevision - firstAsked));
}

TEST(LibraryPlaylistsView, AlbumGridSelectsAnAlbumAndOffersItsMenu)
{
    const SavedPlaylist manual = makePlaylist("Manual", {});
    LibraryWindowHarness h(fourRecords(), {manual});
    ASSERT_TRUE(h.show());
    // A track of another album is selected beforehand, so the click must replace the selection and
    // not add to it.
    h.view->setSelectedTrackIDs({"/m/c.flac"});
    h.view->setDisplayMode(LibraryDisplayMode::albums);
    LibraryAlbumGrid* grid = h.view->albumGrid();
    ASSERT_TRUE(grid->isVisible());
    ASSERT_EQ(grid->groups().size(), 3);
    int annCard = -1;
    // The card is found by its artist, so the test does not depend on the order of the albums.
    for (int i = 0; i < grid->groups().size(); ++i) {
        if (grid->groups().at(i).artist == "Ann")
            annCard = i;
    }
    ASSERT_GE(annCard, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cardRect(annCard).center());
    EXPECT_EQ(h.view->state().selectedTrackIDs, (QSet<QString>{"/m/a.flac", "/m/b.flac"}));
    QMenu* menu = h.view->albumMenu(annCard, h.view.get());
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->text());
    EXPECT_EQ(texts, QStringList({"Play Album", "Add Album to Queue", "Add Album to Playlist"}));
    // The third entry opens a submenu of playlists, and "Manual" is the only one in this library.
    // Both tracks of the album are added in their order.
    menu->actions().at(2)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(playlistNamed(h.library(), "Manual")->trackIDs, QList<QString>({"/m/a.flac", "/m/b.flac"}));
    // The menu is a child of the view and would otherwise live as long as the window.
    delete menu;
}

TEST(LibraryPlaylistsView, SheetsCreateAndEditThroughTheStore)
{
    const PlaylistFolder folder = makeFolder("A");
    const SavedPlaylist inA = makePlaylist("In A", {}, folder.id);
    SavedPlaylist smart = makePlaylist("Rules", {}, folder.id, SavedPlaylistKind::smart);
    LibraryWindowHarness h(fourRecords(), {inA, smart}, {folder});
    ASSERT_TRUE(h.show());
    // Selecting a playlist in folder A makes that folder the target for what the sheets below
    // create.
    h.view->selectSidebar(LibrarySidebarSelection::playlist(inA.id));

    h.view->newPlaylistButton()->click();
    auto* prompt = openSheet<LibraryNameEntryView>(h.view.get());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->nameField()->text(), "New Playlist");
    prompt->nameField()->setText("  ");
    EXPECT_FALSE(prompt->actionButton()->isEnabled());
    // The sheet numbers a taken name just like other ways of creating, so this becomes "In A 2".
    prompt->nameField()->setText("In A");
    prompt->actionButton()->click();
    ASSERT_TRUE(playlistNamed(h.library(), "In A 2"));
    EXPECT_EQ(playlistNamed(h.library(), "In A 2")->folderID, folder.id);
    QCoreApplication::processEvents();

    h.view->smartPlaylistButton()->click();
    auto* editor = openSheet<SmartPlaylistEditorView>(h.view.get());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->size(), QSize(710, 560));
    EXPECT_EQ(editor->confirmButton()->text(), "Create");
    // The sort choice opens only once its check box is set, while the box itself can be used from
    // the start.
    EXPECT_FALSE(editor->sortFieldPicker()->isEnabled());
    EXPECT_TRUE(editor->sortCheck()->isEnabled());
    editor->sortCheck()->setChecked(true);
    EXPECT_TRUE(editor->sortFieldPicker()->isEnabled());
    editor->sortFieldPicker()->setCurrentIndex(editor->sortFieldPicker()->findText("Year"));
    SmartPlaylistRuleRow* row = editor->ruleRows().at(0);
    row->fieldPicker()->setCurrentIndex(row->fieldPicker()->findData(int(SmartPlaylistField::year)));
    // The row began with a text field; its comparison does not fit a year, so the first one for
    // numbers takes its place.
    EXPECT_EQ(row->comparisonPicker()->currentText(), title(SmartPlaylistComparison::equals));
    row->valueField()->setText("1999");
    // A yes/no field hides the value, but the typed "1999" stays in the rule and is saved with it,
    // as checked below.
    row->fieldPicker()->setCurrentIndex(row->fieldPicker()->findData(int(SmartPlaylistField::favorite)));
    EXPECT_FALSE(row->valueField()->isVisibleTo(editor));
    editor->limitCheck()->setChecked(true);
    // One step up from 100 is 10, hence 110 in the label and later in the stored limit.
    editor->limitUp()->click();
    EXPECT_EQ(editor->limitLabel()->text(), "Maximum 110 tracks");
    editor->addRuleButton()->click();
    EXPECT_EQ(editor->ruleRows().size(), 2);
    editor->nameField()->setText("Loved");
    editor->confirmButton()->click();
    const SavedPlaylist* loved = playlistNamed(h.library(), "Loved");
    ASSERT_TRUE(loved);
    EXPECT_EQ(loved->folderID, folder.id);
    EXPECT_EQ(loved->kind, SavedPlaylistKind::smart);
    ASSERT_EQ(loved->rules.size(), 2);
    EXPECT_EQ(loved->rules.at(0).field, SmartPlaylistField::favorite);
    EXPECT_EQ(loved->rules.at(0).comparison, SmartPlaylistComparison::isTrue);
    EXPECT_EQ(loved->rules.at(0).value, "1999");
    EXPECT_EQ(loved->smartSortField, SmartPlaylistSortField::year);
    EXPECT_EQ(loved->smartLimit, 110);
    QCoreApplication::processEvents();

    // Only now is a smart playlist selected, which makes the button for its rules appear.
    h.view->selectSidebar(LibrarySidebarSelection::playlist(smart.id));
    ASSERT_TRUE(h.view->editRulesButton()->isVisibleTo(h.view.get()));
    h.view->editRulesButton()->click();
    editor = openSheet<SmartPlaylistEditorView>(h.view.get());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->confirmButton()->text(), "Save");
    ASSERT_EQ(editor->ruleRows().size(), 1);
    // Removing the only rule puts a new one in its place, so there is still one row to fill in.
    editor->ruleRows().at(0)->removeButton()->click();
    ASSERT_EQ(editor->ruleRows().size(), 1);
    editor->nameField()->setText("Rules Renamed");
    editor->confirmButton()->click();
    const SavedPlaylist* renamed = playlistNamed(h.library(), "Rules Renamed");
    ASSERT_TRUE(renamed);
    // The same id and creation time show that the stored playlist was updated and not replaced by
    // a new one.
    EXPECT_EQ(renamed->id, smart.id);
    EXPECT_EQ(renamed->createdAt, smart.createdAt);
    EXPECT_EQ(renamed->rules.size(), 1);
}

TEST(LibraryPlaylistsView, SaveQueueKeepsTheQueuedLibraryRecordsInQueueOrder)
{
    LibraryWindowHarness h(fourRecords());
    ASSERT_TRUE(h.show());
    EXPECT_FALSE(h.view->saveQueueButton()->isEnabled());
    // The queue has c twice and a stream that the library does not know. Saving keeps the first c,
    // skips the stream and then takes a, so the playlist becomes c, a.
    h.appState().replaceQueue({stateTestTrack("/m/c.flac"), stateTestTrack("/elsewhere/stream.flac"),
                                  stateTestTrack("/m/a.flac"), stateTestTrack("/m/c.flac")},
        std::nullopt);
    EXPECT_TRUE(h.view->saveQueueButton()->isEnabled());
    h.view->saveQueueButton()->click();
    auto* prompt = openSheet<LibraryNameEntryView>(h.view.get());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->windowTitle(), "Save Queue as Playlist");
    EXPECT_EQ(prompt->nameField()->text(), "Queue Playlist");
    prompt->actionButton()->click();
    ASSERT_TRUE(playlistNamed(h.library(), "Queue Playlist"));
    EXPECT_EQ(playlistNamed(h.library(), "Queue Playlist")->trackIDs, QList<QString>({"/m/c.flac", "/m/a.flac"}));
}

} // namespace
} // namespace vesk
