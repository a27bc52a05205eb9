/*
 * Drives the library view through its buttons, menus, search field and sidebar, and checks the
 * rows, labels, queue and stored playlists that result. A test makes its records first, hands them
 * to a harness that stores and loads them, acts on the view and compares. Some results arrive
 * through the event loop or from work done aside, so tests call processEvents() or waitUntil()
 * before they read them. The small tests mostly share three records whose ratings, flags and blank
 * fields give known counts; the large ones use enough records to make the view prepare its data
 * aside.
 */
#include "ui/library/LibraryManagerViewHarness.h"

#include "ui/common/ChoiceListPopup.h"
#include "ui/common/EmptyStateView.h"
#include "ui/library/LibraryColumnBrowser.h"
#include "ui/library/LibraryNameEntryView.h"
#include "ui/library/LibraryPlaylistTree.h"
#include "ui/library/LibrarySidebarModel.h"
#include "ui/library/LibraryTrackTableModel.h"
#include "ui/library/LibraryTrackTitleDelegate.h"
#include "ui/library/LibraryWindowTexts.h"
#include "ui/library/TrackLibraryEditorView.h"

#include "state/intake/QueueIntake.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace vesk {
namespace {

using namespace vesk::test;

// Separators become "-", so one list comparison checks the entries, their order and where the menu
// is divided.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Gives null when no action has exactly this text, which tests use to check that an entry is
// absent. Callers that go on to use the action rely on it being there.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The records differ on purpose: a has a rating and 12 plays, b is a favorite without an album,
// and c has neither artist nor format. That gives Most Played and Favorites one song apiece,
// folder A two songs and folder B one, and it puts a dash in several cells. Tests rely on these
// values and on the paths, which also serve as the ids.
QList<LibraryTrackRecord> threeRecords()
{
    LibraryTrackRecord a = makeRecord("/home/u/Music/A/a.flac", "<b>Alpha</b>", "Ann", "First");
    a.rating = 4;
    a.playCount = 12;
    LibraryTrackRecord b = makeRecord("/home/u/Music/A/b.mp3", "Beta", "Bob", "");
    b.isFavorite = true;
    LibraryTrackRecord c = makeRecord("/home/u/Music/B/c.ogg", "Gamma", "", "Second");
    c.fileFormat.clear();
    return {a, b, c};
}

TEST(LibraryManagerView, TableRowsColumnsAndSidebar)
{
    LibraryWindowHarness h(threeRecords());
    QTableView* table = h.view->trackTable();
    LibraryTrackTableModel* model = h.view->trackModel();
    ASSERT_EQ(model->rowCount(), 3);
    QStringList headers;
    // Headers are read from the model in column order, so a column that is moved, added or renamed
    // fails here, before the cell checks that address columns by number.
    for (int c = 0; c < model->columnCount(); ++c)
        headers.append(model->headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(headers, QStringList({"Title", "Artist", "Album", "Rating", "Plays", "Format"}));
    auto cell = [&](int row, int column) { return model->index(row, column).data().toString(); };
    // The library's standard order: the record without an artist first.
    EXPECT_EQ(cell(0, 0), "Gamma");
    EXPECT_EQ(cell(0, 1), QString::fromUtf8("—"));
    EXPECT_EQ(cell(0, 5), QString::fromUtf8("—"));
    EXPECT_EQ(cell(1, 0), "<b>Alpha</b>");
    EXPECT_EQ(cell(1, 3), QString::fromUtf8("★★★★☆"));
    // The stars in the cell are drawn with symbols, so assistive tools get the rating in words
    // through a role of its own.
    EXPECT_EQ(model->index(1, 3).data(Qt::AccessibleTextRole).toString(), "4 stars");
    EXPECT_EQ(cell(1, 4), "12");
    EXPECT_EQ(cell(2, 2), QString::fromUtf8("—"));
    // Markup in a title or path is shown as it is, also in the tooltip.
    EXPECT_TRUE(model->index(1, 0).data(Qt::ToolTipRole).toString().contains("/home/u/Music/A/a.flac"));
    EXPECT_EQ(table->horizontalHeader()->sectionSize(LibraryTrackTableModel::ratingColumn), 72);
    EXPECT_EQ(table->horizontalHeader()->sectionSize(LibraryTrackTableModel::playsColumn), 52);
    EXPECT_EQ(table->horizontalHeader()->sectionSize(LibraryTrackTableModel::formatColumn), 64);
    EXPECT_EQ(h.view->detailTitleLabel()->text(), "All Songs");
    EXPECT_EQ(h.view->detailTitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(h.view->trackCountLabel()->text(), "3 tracks");

    QStringList sidebar;
    LibrarySidebarModel* rows = h.view->sidebarModel();
    // Headers are written with -1 in place of a count, which tells them apart from a list that
    // holds 0 songs. "Library -1" is a header, while "Most Played 1" is a list with one song.
    for (int r = 0; r < rows->rowCount(); ++r)
        sidebar.append(QStringLiteral("%1 %2").arg(rows->row(r).title).arg(rows->row(r).isHeader ? -1 : rows->row(r).count));
    EXPECT_EQ(sidebar, QStringList({"Library -1", "All Songs 3", "Recently Added 3", "Most Played 1", "Favorites 1",
                           "File Locations -1", "Music 3", "A 2", "B 1", "Playlists -1"}));
    // Moving the sidebar's current index takes the same route as a click in the list, unlike
    // selectSidebar(). Folder B holds c.ogg alone, so one row remains and the title becomes the
    // folder's name.
    h.view->sidebar()->setCurrentIndex(rows->index(rows->rowOf(LibrarySidebarSelection::fileFolder("/home/u/Music/B"))));
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(h.view->detailTitleLabel()->text(), "B");
}

// Rows hold both lines of the title cell whole in the font the table ends
// up with (a desktop's item-view font reaches it only once it is polished).
TEST(LibraryManagerView, RowsHoldBothTitleLinesInTheTablesFont)
{
    // A capital with a dot pair above it reaches higher than a plain letter, so both the title and
    // the path use one.
    LibraryWindowHarness h({makeRecord(QString::fromUtf8("/m/Ärzte Band/Ärzte.flac"), QString::fromUtf8("Ärzte"))});
    ASSERT_TRUE(h.show());
    QTableView* table = h.view->trackTable();
    // The second pass enlarges the font after the table is on screen. A row height worked out once
    // at the start would be too small for it.
    for (const double scale : {1.0, 1.6}) {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * scale);
        table->setFont(font);
        // Row heights may follow the font change through posted events, so these are handled
        // before the height is read.
        QCoreApplication::processEvents();
        // The two lines are measured apart because the path has its own font, derived from the
        // table's. The row needs both heights plus 10: padding of 4 twice and a gap of 2.
        const int lines = QFontMetrics(font).height()
            + QFontMetrics(LibraryTrackTitleDelegate::pathFont(font)).height();
        // Four points of padding above and below, two between the lines.
        EXPECT_GE(table->rowHeight(0), lines + 2 * 4 + 2) << scale;
    }
}

TEST(LibraryManagerView, RowMenuForNoOneAndSeveralRecords)
{
    SavedPlaylist manual = makePlaylist("Road", {});
    SavedPlaylist smart = makePlaylist("Smart", {}, std::nullopt, SavedPlaylistKind::smart);
    smart.rules = {SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::title, SmartPlaylistComparison::contains, "a"}};
    LibraryWindowHarness h(threeRecords(), {manual, smart});
    const QString a = "/home/u/Music/A/a.flac", b = "/home/u/Music/A/b.mp3";
    // With no parent given, the unique_ptr is the menu's sole owner.
    std::unique_ptr<QMenu> none(h.view->trackContextMenu({}, nullptr));
    EXPECT_EQ(actionTexts(none.get()), QStringList({"Play Now", "Add to Queue", "Add to Playlist", "-"}));
    std::unique_ptr<QMenu> one(h.view->trackContextMenu({a}, nullptr));
    EXPECT_EQ(actionTexts(one.get()),
        QStringList({"Play Now", "Add to Queue", "Add to Playlist", "-", "Edit Library Metadata…",
            "Technical Information…", "Reveal in File Manager"}));
    std::unique_ptr<QMenu> two(h.view->trackContextMenu({a, b}, nullptr));
    EXPECT_EQ(actionTexts(two.get()),
        QStringList({"Play Now", "Add to Queue", "Add to Playlist", "-", "Batch Edit Library Metadata…"}));
    // Only manual playlists are offered; choosing one adds the records.
    QMenu* add = actionNamed(two.get(), "Add to Playlist")->menu();
    // The smart playlist is missing from the list since its members come from its rules, not from
    // a stored list that could be added to.
    EXPECT_EQ(actionTexts(add), QStringList({"Road"}));
    // The menu received its ids as a set, which has no order. The stored order a, b must therefore
    // come from the view and not from the caller.
    add->actions().first()->trigger();
    EXPECT_EQ(h.library().playlists().first().trackIDs, QList<QString>({a, b}));

    // "Remove from Playlist" only for a manual playlist.
    h.view->selectSidebar(LibrarySidebarSelection::playlist(manual.id));
    std::unique_ptr<QMenu> inManual(h.view->trackContextMenu({a}, nullptr));
    EXPECT_TRUE(actionNamed(inManual.get(), "Remove from Playlist"));
    h.view->selectSidebar(LibrarySidebarSelection::playlist(smart.id));
    std::unique_ptr<QMenu> inSmart(h.view->trackContextMenu({a}, nullptr));
    EXPECT_FALSE(actionNamed(inSmart.get(), "Remove from Playlist"));
}

// Looks among the application's top-level widgets, because the popup is a window of its own and
// not reachable through the view. Hidden popups are skipped, so one that has closed but is not yet
// deleted counts as gone, and null means that no list is open.
ChoiceListPopup* shownChoiceList()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* popup = qobject_cast<ChoiceListPopup*>(widget); popup && popup->isVisible())
            return popup;
    }
    return nullptr;
}

// With about 1,900 playlists "Add to Playlist" (the header's, the row
// menu's, the album card's) opens one filterable list of every manual
// playlist instead of a menu in columns across the screen.
TEST(LibraryManagerView, ManyPlaylistsOpenOneFilterableList)
{
    QList<SavedPlaylist> playlists;
    // Numbers are padded to four digits, so sorting by text and by number agree: "Mix 0001" is
    // first and "Mix 1900" last. It also makes the filter "mix 0042" match a single name.
    for (int i = 1; i <= 1900; ++i)
        playlists.append(makePlaylist(QStringLiteral("Mix %1").arg(i, 4, 10, QLatin1Char('0')), {}));
    // This name would pass the same filters as the others, so a count of exactly 1900 shows that
    // the smart playlist was left out.
    playlists.append(makePlaylist("Mix Smart", {}, std::nullopt, SavedPlaylistKind::smart));
    LibraryWindowHarness h(threeRecords(), playlists);
    ASSERT_TRUE(h.show());
    const QString a = "/home/u/Music/A/a.flac";
    h.view->setSelectedTrackIDs({a});

    // A button with a menu would open that on click, so with this many playlists it must have none
    // and open the list instead.
    EXPECT_FALSE(h.view->addToPlaylistButton()->menu());
    h.view->addToPlaylistButton()->click();
    ChoiceListPopup* popup = shownChoiceList();
    ASSERT_TRUE(popup);
    const QStringList offered = popup->shownTexts();
    ASSERT_EQ(offered.size(), 1900);
    EXPECT_EQ(offered.first(), "Mix 0001");
    EXPECT_EQ(offered.last(), "Mix 1900");
    // The frame must fit the free area of its screen, since a list of 1900 rows at full height
    // would run off it.
    EXPECT_TRUE(popup->screen()->availableGeometry().contains(popup->frameGeometry()));
    // The filter ignores case: the typed "mix 0042" finds "Mix 0042". Return then takes the
    // remaining row and closes the popup, after which the stored playlist is checked.
    QTest::keyClicks(popup->filterField(), "mix 0042");
    EXPECT_EQ(popup->shownTexts(), QStringList({"Mix 0042"}));
    QTest::keyClick(popup->filterField(), Qt::Key_Return);
    EXPECT_FALSE(shownChoiceList());
    // An unknown name gives an empty list, which cannot be mistaken for the expected single
    // member.
    const auto members = [&](const QString& name) {
        for (const SavedPlaylist& playlist : h.library().playlists()) {
            if (playlist.name == name)
                return playlist.trackIDs;
        }
        return QList<QString>();
    };
    EXPECT_EQ(members("Mix 0042"), QList<QString>({a}));

    // The menu is a child of the view and also held by a unique_ptr. That works because it is
    // declared after the harness: it is deleted first and leaves its parent's children, so the
    // view does not delete it again.
    std::unique_ptr<QMenu> rowMenu(h.view->trackContextMenu({a}, h.view.get()));
    QAction* add = actionNamed(rowMenu.get(), "Add to Playlist");
    ASSERT_TRUE(add);
    EXPECT_FALSE(add->menu());
    add->trigger();
    popup = shownChoiceList();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->shownTexts().size(), 1900);
    // Escape must close the list without a choice being needed, so that the next check finds no
    // popup left over from this part.
    QTest::keyClick(popup->filterField(), Qt::Key_Escape);
    EXPECT_FALSE(shownChoiceList());

    h.view->setDisplayMode(LibraryDisplayMode::albums);
    std::unique_ptr<QMenu> cardMenu(h.view->albumMenu(0, h.view.get()));
    QAction* addAlbum = actionNamed(cardMenu.get(), "Add Album to Playlist");
    ASSERT_TRUE(addAlbum);
    EXPECT_FALSE(addAlbum->menu());
}

TEST(LibraryManagerView, SelectionSurvivesSearchAndSidebarSwitch)
{
    LibraryWindowHarness h(threeRecords());
    ASSERT_TRUE(h.show());
    const QString a = "/home/u/Music/A/a.flac", b = "/home/u/Music/A/b.mp3", c = "/home/u/Music/B/c.ogg";
    // The selection is kept in the view's state by id, apart from the rows in the table. The rest
    // of the test hides and shows rows and checks that the two are not confused.
    h.view->setSelectedTrackIDs({a, b});
    EXPECT_EQ(h.selectedRows(), QStringList({a, b}));

    h.view->commitSearch("beta");
    EXPECT_EQ(h.view->trackModel()->rowCount(), 1);
    EXPECT_EQ(h.view->state().selectedTrackIDs, QSet<QString>({a, b}));
    // What the buttons act on is the selection cut down to the rows shown. The selection is a and
    // b, the search shows b, so one record is left while the state still holds two.
    EXPECT_EQ(h.view->actionRecords().size(), 1);
    // The search "beta" is still in force during both switches. Neither a sidebar change nor the
    // rows it removes may drop ids from the stored selection.
    h.view->selectSidebar(LibrarySidebarSelection::favorites());
    h.view->selectSidebar(LibrarySidebarSelection::allSongs());
    h.view->commitSearch("");
    EXPECT_EQ(h.selectedRows(), QStringList({a, b}));

    // With every selected record hidden nothing is acted on, not everything.
    h.view->commitSearch("gamma");
    EXPECT_TRUE(h.view->actionRecords().isEmpty());
    EXPECT_FALSE(h.view->playButton()->isEnabled());
    // Ctrl-click adds to the hidden selection; a plain click replaces it.
    QTableView* table = h.view->trackTable();
    // The search "gamma" leaves c as row 0. The point is in the viewport's coordinates, which is
    // why the clicks go to the viewport and not to the table.
    const QPoint row0 = table->visualRect(h.view->trackModel()->index(0, 1)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, row0);
    EXPECT_EQ(h.view->state().selectedTrackIDs, QSet<QString>({a, b, c}));
    // A second Ctrl-click on the same row takes c out again and leaves the hidden a and b alone,
    // as a toggle should.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, row0);
    EXPECT_EQ(h.view->state().selectedTrackIDs, QSet<QString>({a, b}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row0);
    EXPECT_EQ(h.view->state().selectedTrackIDs, QSet<QString>({c}));
}

// A selected song whose folder or file is renamed (its record relinked to a
// new id) stays selected in the table, and the buttons that take the
// selection stay on, as before the rename; so do the other selected songs.
TEST(LibraryManagerView, ARenamedSelectedSongStaysSelected)
{
    const QString a = "/home/u/Music/A/a.flac", b = "/home/u/Music/A/b.mp3", c = "/home/u/Music/B/c.ogg";
    struct Case {
        const char* what;
        QSet<QString> selected;
        // Pairs of old and new path. A song's path is also its id here, so a move changes the id
        // under which the selection knows it.
        QList<std::pair<QString, QString>> moves;
    };
    const QList<Case> cases = {
        {"its file", {a}, {{a, "/home/u/Music/A/a renamed.flac"}}},
        {"its folder, with a song beside it selected", {a, c},
            {{a, "/home/u/Music/Alpha/a.flac"}, {b, "/home/u/Music/Alpha/b.mp3"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        LibraryWindowHarness h(threeRecords());
        ASSERT_TRUE(h.show());
        h.view->setSelectedTrackIDs(test.selected);
        QCoreApplication::processEvents();
        ASSERT_TRUE(h.view->editButton()->isEnabled());
        QList<QPair<QString, LibraryTrackSource>> moves;
        QStringList expected;
        // The title is read from the library before the relink, while the record is still stored
        // under its old id.
        for (const auto& [from, to] : test.moves)
            moves.append({from, LibraryTrackSource{to, QUrl::fromLocalFile(to), h.library().record(from)->title, {}, {}, {}, {}}});
        // A selected song that moved is expected under its new id, any other under the one it had.
        // In the folder case the selection a, c becomes the new path of a plus the old c; b moves
        // too but must not become selected.
        for (const QString& id : test.selected) {
            const auto moved = std::find_if(test.moves.cbegin(), test.moves.cend(), [&](const auto& m) { return m.first == id; });
            expected.append(moved == test.moves.cend() ? id : moved->second);
        }
        // A set is walked in no fixed order and selectedRows() returns sorted ids, so the expected
        // ids are sorted to match.
        std::sort(expected.begin(), expected.end());
        h.library().relinkRecords(moves);
        // The view catches up with the library later, so both conditions are awaited together: it
        // must show its current state, and the table must have the new ids selected.
        ASSERT_TRUE(waitUntil([&] { return h.view->showsState() && h.selectedRows() == expected; }));
        EXPECT_EQ(h.view->viewState().shownSelectedRecords().size(), test.selected.size());
        EXPECT_TRUE(h.view->playButton()->isEnabled());
        EXPECT_TRUE(h.view->addToQueueButton()->isEnabled());
        EXPECT_TRUE(h.view->editButton()->isEnabled());
        // Technical information is for one song, so the button is on in the first case and off in
        // the second, where two are selected.
        EXPECT_EQ(h.view->infoButton()->isEnabled(), test.selected.size() == 1);
    }
}

// Play and Add to Queue bring in the rows asked for last, and only the files
// that are there: the button is off from the first key of a search until its
// rows show, a second press replaces one whose files are still looked for,
// and typing drops it.
TEST(LibraryManagerView, PlayAndAddTakeTheRowsAskedForLast)
{
    using Step = std::function<void(LibraryWindowHarness&)>;
    const Step play = [](LibraryWindowHarness& h) { h.view->playButton()->click(); };
    const Step add = [](LibraryWindowHarness& h) { h.view->addToQueueButton()->click(); };
    const auto search = [](const QString& text) {
        // Commits the search at once, without the typing stage that type() goes through.
        return Step([text](LibraryWindowHarness& h) { h.view->commitSearch(text); });
    };
    // Sets the field's text as typing does, then checks that both buttons go off immediately,
    // before any event is handled. The step ends when Play is on again, so the next step acts on
    // the rows of the new search.
    const auto type = [](const QString& text) {
        return Step([text](LibraryWindowHarness& h) {
            h.view->searchField()->setText(text);
            EXPECT_FALSE(h.view->playButton()->isEnabled());
            EXPECT_FALSE(h.view->addToQueueButton()->isEnabled());
            ASSERT_TRUE(waitUntil([&] { return h.view->playButton()->isEnabled(); }));
        });
    };
    struct Case {
        const char* what;
        QList<Step> steps;
        // Base names of the files expected in the queue at the end. "old" is the track queued
        // beforehand: Play replaces it, Add to Queue puts songs after it, and a dropped or failed
        // request leaves it alone.
        QStringList queued;
        bool unavailable = false;
    };
    // Steps run back to back with no wait between them unless a step waits itself, so a second
    // press or a new search can arrive while the first request is still checking its files. The
    // order a, b, d, c in the sixth case follows the titles Alpha, Beta, Delta, Gamma and not the
    // file names.
    for (const Case& c : {
             Case{"play after a typed search", {type("beta"), play}, {"b"}},
             Case{"add after a typed search", {type("gamma"), add}, {"old", "c"}},
             Case{"a second play replaces the first", {play, search("beta"), play}, {"b"}},
             Case{"an add replaces a play", {play, search("delta"), add}, {"old", "d"}},
             Case{"typing drops a play", {play, [](LibraryWindowHarness& h) { h.view->searchField()->setText("al"); }},
                 {"old"}},
             Case{"files not there are left out, the rest in the list's order", {play}, {"a", "b", "d", "c"}},
             Case{"no file there", {search("gone"), play}, {"old"}, true},
         }) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps files made by one case from being found by another.
        const QString folder = makeScratchFolder();
        QList<LibraryTrackRecord> records;
        for (const auto& [name, title] : {std::pair{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}, {"gone", "Gone"},
                 {"d", "Delta"}}) {
            records.append(makeRecord(folder + "/" + name + ".flac", title));
            // "gone" gets a record but no file, so it is listed in the library and has to be left
            // out when its file is looked for. The others need just an empty file, which opening
            // for writing creates.
            if (QString(name) != "gone") {
                ASSERT_TRUE(QFile(records.last().path).open(QIODevice::WriteOnly));
            }
        }
        LibraryWindowHarness h(records);
        ASSERT_TRUE(h.show());
        // Gives the queue a known track to replace, extend or keep. It belongs to no library
        // record, so it cannot be mistaken for a song brought in by a step.
        h.appState().replaceQueue({Track::fromURL(QUrl::fromLocalFile(folder + "/old.flac"), std::nullopt, true)}, 0);
        ASSERT_TRUE(waitUntil([&] { return h.view->playButton()->isEnabled(); }));

        for (const Step& step : c.steps)
            step(h);
        // The queue is final once the check of the selected files has ended and no scan is
        // running. Reading it earlier could show the state before the last request.
        ASSERT_TRUE(waitUntil([&] {
            return !h.appState().operations().librarySelectionPreflight.isRunning() && !h.appState().isScanning();
        }));
        QStringList queued;
        for (const Track& track : h.appState().tracks())
            queued.append(QFileInfo(track.id).completeBaseName());
        EXPECT_EQ(queued, c.queued);
        // Compared in both directions: the message must appear when no chosen file exists, and
        // must not appear when a request was merely replaced, dropped or partly filled.
        EXPECT_EQ(h.appState().errorMessage() == QueueIntake::kSelectionUnavailableMessage, c.unavailable);
    }
}

// A play count saved from the track editor changes its row in place: the
// list keeps its rows and its selection, and the row shows the new count.
TEST(LibraryManagerView, ASavedPlayCountChangesItsRowInPlace)
{
    LibraryWindowHarness h(threeRecords());
    ASSERT_TRUE(h.show());
    const QString a = "/home/u/Music/A/a.flac";
    h.view->setSelectedTrackIDs({a});
    h.view->editButton()->click();
    TrackLibraryEditorView* editor = nullptr;
    // The editor appears some time after the click, so the wait looks for it repeatedly and keeps
    // the pointer it finds.
    ASSERT_TRUE(waitUntil([&] { return (editor = h.view->findChild<TrackLibraryEditorView*>()) != nullptr; }));
    editor->playCountStepper()->setValue(13);
    // The spies are set up before Save is pressed, so that no signal from the change is missed. A
    // reset would make the table lose its selection and scroll position, which is why none is
    // allowed.
    QSignalSpy resets(h.view->trackModel(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(h.view->trackModel(), &QAbstractItemModel::dataChanged);
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.library().record(a)->playCount == 13 && h.view->showsState(); }));
    // Handles events still posted after the view has caught up, so a late reset or a second change
    // would be counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    // Song a is in row 1 because c, having no artist, sorts before it.
    EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(h.view->trackModel()->index(1, LibraryTrackTableModel::playsColumn).data().toString(), "13");
    EXPECT_EQ(h.selectedRows(), QStringList({a}));
}

TEST(LibraryManagerView, RemoveFromPlaylistLeavesMembersTheSearchHides)
{
    const QList<LibraryTrackRecord> tracks = threeRecords();
    const QString a = tracks[0].id, b = tracks[1].id, c = tracks[2].id;
    SavedPlaylist playlist = makePlaylist("Road", {a, b, c});
    LibraryWindowHarness h(tracks, {playlist});
    // The playlist must be chosen in the sidebar first, since the menu has the remove entry just
    // while a manual playlist is shown.
    h.view->selectSidebar(LibrarySidebarSelection::playlist(playlist.id));
    h.view->setSelectedTrackIDs({a, b});
    h.view->commitSearch("alpha");
    ASSERT_EQ(h.view->trackModel()->rowCount(), 1);

    // Both selected ids are passed although the search shows one of them. Removal has to narrow
    // them to the rows on screen: a leaves the playlist and the selection, while b stays in both.
    std::unique_ptr<QMenu> menu(h.view->trackContextMenu(h.view->state().selectedTrackIDs, nullptr));
    actionNamed(menu.get(), "Remove from Playlist")->trigger();
    EXPECT_EQ(h.library().playlists().first().trackIDs, QList<QString>({b, c}));
    EXPECT_EQ(h.view->state().selectedTrackIDs, QSet<QString>({b}));
}

TEST(LibraryManagerView, EmptyLibraryShowsTheEmptyState)
{
    LibraryWindowHarness h({});
    EXPECT_EQ(h.view->trackModel()->rowCount(), 0);
    EXPECT_EQ(h.view->emptyState()->title(), "No Tracks");
    EXPECT_EQ(h.view->emptyState()->detail(), "Add audio to Vesk or choose another library item.");
    EXPECT_FALSE(h.view->exportButton()->isEnabled());
    EXPECT_FALSE(h.view->playButton()->isEnabled());
    // The six rows are those of a filled library without its file locations: the "Library" header
    // with its four lists, and the "Playlists" header.
    EXPECT_EQ(h.view->sidebarModel()->rowCount(), 6);
    // "Playlist Collection…" follows whether its window has content.
    QAction* collection = h.view->exportButton()->menu()->actions().last();
    // The harness answers from windowsWithContent, which is empty here, so the entry is off.
    EXPECT_FALSE(collection->isEnabled());
}

TEST(LibraryManagerView, ColumnBrowserAndSortFromTheControls)
{
    QList<LibraryTrackRecord> tracks = threeRecords();
    tracks[0].genre = "Jazz";
    tracks[2].genre = "Jazz";
    tracks[1].genre = "Rock";
    LibraryWindowHarness h(tracks);
    h.view->setShowsColumnBrowser(true);
    QListView* genres = h.view->columnBrowser()->list(LibraryColumnBrowser::genreColumn);
    // Jazz and Rock give three rows, one more than there are genres. Jazz is at index 1, as the
    // check of the chosen genre confirms.
    ASSERT_EQ(genres->model()->rowCount(), 3);
    genres->setCurrentIndex(genres->model()->index(1, 0));
    EXPECT_EQ(h.view->state().selectedBrowserGenre, "Jazz");
    // The pick is in the state at once, but the rows may follow through the event loop. Afterwards
    // a and c remain, the two songs with the genre Jazz.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.view->trackModel()->rowCount(), 2);
    h.view->setSortOption(LibrarySortOption::title);
    // With the titles in descending order "Gamma" comes before "<b>Alpha</b>".
    h.view->setSortAscending(false);
    EXPECT_EQ(h.view->trackModel()->index(0, 0).data().toString(), "Gamma");
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

using namespace vesk::test;

// A library large enough that its folders, texts and smart playlists are
// worked out aside: the window shows the same as it would have at once.
TEST(LibraryManagerView, WhatALargeLibraryWorksOutAsideArrivesAndAgrees)
{
    QList<LibraryTrackRecord> tracks;
    // The number of records is the view's own threshold, so the test stays at the point where work
    // is done aside even if that constant changes. Odd and even numbers go to separate folders,
    // which gives the folder tree two branches below Music.
    for (int i = 0; i < int(LibraryManagerView::kPreparedAsideRecords); ++i) {
        tracks.append(makeRecord(QStringLiteral("/media/u/Disk/Music/%1/%2.flac").arg(i % 2 ? "Odd" : "Even").arg(i),
            QStringLiteral("Song %1").arg(i), QStringLiteral("Artist %1").arg(i % 50)));
    }
    SavedPlaylist sevens = makePlaylist("Sevens", {}, std::nullopt, SavedPlaylistKind::smart);
    sevens.rules = {SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::title, SmartPlaylistComparison::contains, "77"}};
    LibraryWindowHarness h(tracks, {sevens});
    // Waits generously, as the time this takes depends on the machine. The event loop then gets a
    // turn so that the results reach the sidebar.
    ASSERT_TRUE(waitUntil([&] { return !h.view->isPreparingAside(); }, std::chrono::seconds(60)));
    QCoreApplication::processEvents();
    LibrarySidebarModel* rows = h.view->sidebarModel();
    EXPECT_GE(rows->rowOf(LibrarySidebarSelection::fileFolder("/media/u/Disk/Music")), 0);
    EXPECT_GE(rows->rowOf(LibrarySidebarSelection::fileFolder("/media/u/Disk/Music/Odd")), 0);

    h.view->selectSidebar(LibrarySidebarSelection::playlist(sevens.id));
    const SavedPlaylist& stored = h.library().playlists().first();
    // Positions are compared, not just counts, so the view must show the same records in the same
    // order as the library gives when asked directly for this playlist.
    EXPECT_EQ(h.view->trackModel()->records().positions(), h.library().records(stored).positions());
    // Song 4077 and Song 40770 to Song 40779.
    h.view->commitSearch("song 4077");
    // One title is the number itself and ten have one more digit, which makes 11. This holds while
    // the library has at least 40,780 songs and at most 407,700; with more, titles such as "Song
    // 407700" would match too.
    EXPECT_EQ(h.view->trackModel()->rowCount(), 11);
}


// Titles in the order the list shows them, so a caller that cares about the matches alone has to
// sort them first.
QStringList shownTitles(LibraryManagerView& view)
{
    QStringList titles;
    for (const LibraryTrackRecord& record : view.trackModel()->records())
        titles.append(record.title);
    return titles;
}

// A search or a sort chosen before the texts worked out aside have arrived
// (here before the window's first turn of the event loop) waits for them
// instead of building them on the main thread, then shows its rows.
TEST(LibraryManagerView, ASearchOrSortBeforeTheTextsArriveShowsItsRowsOnceTheyDo)
{
    const QList<LibraryTrackRecord> tracks = recordsWorkedOutAside();
    struct Case {
        const char* name;
        std::function<void(LibraryManagerView&)> choose;
        std::function<void(LibraryManagerView&)> check;
        // What the header says meanwhile, above the empty list.
        QString waiting;
    };
    const QList<Case> cases = {
        {"search", [](LibraryManagerView& view) { view.commitSearch("song 4077"); },
            [](LibraryManagerView& view) {
                // Sorting both sides by text leaves the list's own order out of the comparison:
                // what matters here is which songs were found.
                QStringList titles = shownTitles(view);
                titles.sort();
                QStringList expected{"Song 4077"};
                for (int i = 0; i < 10; ++i)
                    expected.append(QStringLiteral("Song 4077%1").arg(i));
                EXPECT_EQ(titles, expected);
            },
            "Searching…"},
        {"sort", [](LibraryManagerView& view) {
             view.setSortOption(LibrarySortOption::title);
             view.setSortAscending(false);
         },
            [&tracks](LibraryManagerView& view) {
                const QStringList titles = shownTitles(view);
                ASSERT_EQ(titles.size(), tracks.size());
                // Titles are compared as text, not by number: "Song 9999" ranks above "Song 40779"
                // since 9 is above 4. It is the highest while no number reaches 99990, which would
                // rank above it.
                EXPECT_EQ(titles.first(), "Song 9999");
                EXPECT_EQ(titles.last(), "Song 0");
            },
            "Loading…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryWindowHarness h(tracks);
        // Called straight after the view is built, with no event handled in between. Anything that
        // runs the event loop before this line could let the texts arrive and take away the
        // situation being tested.
        c.choose(*h.view);
        EXPECT_FALSE(h.view->showsState());
        EXPECT_EQ(h.view->trackModel()->rowCount(), 0);
        EXPECT_EQ(h.view->trackCountLabel()->text(), c.waiting);
        // The window is never shown in this test, so isVisible() would be false in any case.
        // isVisibleTo() tells whether the empty state would appear with the window, and "No
        // Tracks" must not be announced while the rows are still awaited.
        EXPECT_FALSE(h.view->emptyState()->isVisibleTo(h.view.get()));
        ASSERT_TRUE(waitUntil([&] { return h.view->showsState(); }, std::chrono::seconds(60)));
        c.check(*h.view);
        EXPECT_EQ(h.view->trackCountLabel()->text(), LibraryWindowTexts::trackCount(h.view->trackModel()->rowCount()));
    }
}

// While a search waits for its texts the list keeps the rows of the view
// before; Play and Add to Queue must not act on them.
TEST(LibraryManagerView, ActionsWaitWhileTheListStillShowsTheViewBefore)
{
    LibraryWindowHarness h(recordsWorkedOutAside());
    // Rows must be on screen before the search, or there would be no earlier view for the list to
    // keep.
    ASSERT_TRUE(waitUntil([&] { return h.view->trackModel()->rowCount() > 0; }, std::chrono::seconds(60)));
    // Nothing is selected, so the button acts on the whole list and is on. This shows that the
    // search turns it off below.
    ASSERT_TRUE(h.view->playButton()->isEnabled());
    h.view->commitSearch("song 4077");
    ASSERT_FALSE(h.view->showsState());
    // The search matches 11 songs, so more rows than that prove that the list still holds the
    // earlier ones.
    EXPECT_GT(h.view->trackModel()->rowCount(), 11);
    EXPECT_FALSE(h.view->playButton()->isEnabled());
    EXPECT_FALSE(h.view->addToQueueButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return h.view->showsState(); }, std::chrono::seconds(60)));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.view->trackModel()->rowCount(), 11);
    EXPECT_TRUE(h.view->playButton()->isEnabled());
    EXPECT_TRUE(h.view->addToQueueButton()->isEnabled());
}

// A playlist or folder made in a large library shows at once and leaves the
// rows, and what was worked out for them, as they are; a smart playlist's
// count follows from aside.
TEST(LibraryManagerView, APlaylistOrFolderMadeInALargeLibraryShowsWithoutRedoingTheRecords)
{
    LibraryWindowHarness h(recordsWorkedOutAside());
    ASSERT_TRUE(waitUntil([&] { return !h.view->isPreparingAside(); }, std::chrono::seconds(60)));
    QCoreApplication::processEvents();
    // Kept for comparison to the end of the test: none of the changes below may alter the records
    // shown or their order.
    const QList<qint64> shown = h.view->trackModel()->records().positions();
    ASSERT_EQ(shown.size(), qsizetype(LibraryManagerView::kPreparedAsideRecords));

    // The playlist is made through the window's prompt and the folder directly in the library, so
    // both a change from the view and one from outside are covered.
    h.view->newPlaylistButton()->click();
    LibraryNameEntryView* prompt = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (prompt = h.view->findChild<LibraryNameEntryView*>()) != nullptr; }));
    prompt->nameField()->setText("Road Trip");
    prompt->actionButton()->click();
    const auto folder = h.library().createFolder("Archive", std::nullopt);
    QCoreApplication::processEvents();
    // With preparation finished beforehand, a view that started it again for an empty playlist or
    // a folder would be caught here.
    EXPECT_FALSE(h.view->isPreparingAside());
    EXPECT_TRUE(h.view->showsState());
    EXPECT_EQ(h.view->trackModel()->records().positions(), shown);
    LibrarySidebarModel* rows = h.view->sidebarModel();
    ASSERT_EQ(h.library().playlists().size(), 1);
    const int playlistRow = rows->rowOfKey(LibraryPlaylistTree::playlistRowID(h.library().playlists().first().id));
    ASSERT_GE(playlistRow, 0);
    EXPECT_EQ(rows->row(playlistRow).title, "Road Trip");
    // The count of a manual playlist is known at once and must be a real 0. An unset value would
    // mean that it is still being worked out, as with the smart playlist below.
    EXPECT_EQ(rows->index(playlistRow).data(LibrarySidebarModel::CountRole), QVariant(qint64(0)));
    EXPECT_GE(rows->rowOfKey(LibraryPlaylistTree::folderRowID(folder->id)), 0);

    const auto smart = h.library().addPlaylist("Sevens", std::nullopt, SavedPlaylistKind::smart, {},
        {SmartPlaylistRule{QUuid::createUuid(), SmartPlaylistField::title, SmartPlaylistComparison::contains, "77"}},
        true, {}, {}, {});
    // The row is looked up again on each try because it may not exist yet or may move. A valid
    // count is the sign that the work done aside has arrived.
    ASSERT_TRUE(waitUntil([&] {
        const int row = rows->rowOfKey(LibraryPlaylistTree::playlistRowID(smart->id));
        return row >= 0 && rows->index(row).data(LibrarySidebarModel::CountRole).isValid();
    }, std::chrono::seconds(60)));
    const int smartRow = rows->rowOfKey(LibraryPlaylistTree::playlistRowID(smart->id));
    // The library evaluates the same rules directly, which gives the number that the count worked
    // out aside must agree with.
    EXPECT_EQ(rows->index(smartRow).data(LibrarySidebarModel::CountRole).toLongLong(),
        h.library().records(*smart).size());
    EXPECT_EQ(h.view->trackModel()->records().positions(), shown);
}

} // namespace
} // namespace vesk
