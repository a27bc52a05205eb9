/*
 * Drives the library's editing sheets through their real widgets and checks what reaches the
 * library. Most tests build a window harness over two records, open a sheet with a header button,
 * a menu entry or a present function, type into its fields and press Save or Apply. The results
 * are then read back from the library store or from the callback handed to the sheet. Batch edits,
 * tag reads and technical details finish later than the click that starts them, so those tests run
 * the event loop with waitUntil before checking. Many cases change the library between opening and
 * saving, by counting a play, relinking a file or removing a record, since a sheet works from
 * records taken when it opened.
 */
#include "ui/library/LibraryManagerViewHarness.h"

#include "ui/library/BatchMetadataEditorView.h"
#include "ui/library/LibraryEditorSheets.h"
#include "ui/library/SmartPlaylistEditorView.h"
#include "ui/library/TrackLibraryEditorView.h"
#include "ui/library/TrackTechnicalDetailsView.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <semaphore>
#include <tuple>

namespace vesk {
namespace {

using namespace vesk::test;

// A record's id is its file path, so relinking a song to another file also changes the id it is
// looked up by.
const QString kA = "/home/u/Music/A/a.flac";
const QString kB = "/home/u/Music/A/b.mp3";

// The two songs differ in every text given here, so a value landing on the wrong one shows. Only
// the first title matches the pattern "^(The) (.*)$" used below. The play counts 3 and 5 are the
// baseline: an expected 4 or 6 means one play was added on top.
QList<LibraryTrackRecord> twoRecords()
{
    LibraryTrackRecord a = makeRecord(kA, "The Wall", "Ann", "First", "Rock");
    a.playCount = 3;
    LibraryTrackRecord b = makeRecord(kB, "Beta", "Bob", "Second", "Jazz");
    b.playCount = 5;
    return {a, b};
}

// Compares the whole text, ellipsis included, and gives the first match or null. Only the menu's
// own actions are looked at, not those inside submenus.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Selecting everything first makes the typed keys replace the old text instead of adding to it.
// Real key events also raise the signals a user's typing does, such as textEdited, which setText
// does not.
void typeInto(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Walks the selection from none to one to two songs. Info describes a single song, so it goes off
// again at two, while Edit stays on and changes its text to Batch Edit.
TEST(LibraryEditorSheets, HeaderButtonsFollowTheSelection)
{
    LibraryWindowHarness h(twoRecords());
    EXPECT_EQ(h.view->editButton()->text(), "Edit");
    EXPECT_FALSE(h.view->editButton()->isEnabled());
    EXPECT_FALSE(h.view->infoButton()->isEnabled());
    h.view->setSelectedTrackIDs({kA});
    EXPECT_TRUE(h.view->editButton()->isEnabled());
    EXPECT_TRUE(h.view->infoButton()->isEnabled());
    h.view->setSelectedTrackIDs({kA, kB});
    EXPECT_EQ(h.view->editButton()->text(), "Batch Edit");
    EXPECT_FALSE(h.view->infoButton()->isEnabled());

    h.view->editButton()->click();
    auto* batch = h.view->findChild<BatchMetadataEditorView*>();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->windowTitle(), "Batch Edit Library Metadata");
    EXPECT_EQ(batch->windowModality(), Qt::WindowModal);
    batch->reject();
    // A rejected sheet goes away through a deferred delete, which the test has to push through
    // itself. Without these two lines findChild could still find the closed sheet.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(h.view->findChild<BatchMetadataEditorView*>());

    h.view->setSelectedTrackIDs({kA});
    h.view->infoButton()->click();
    ASSERT_TRUE(h.view->findChild<TrackTechnicalDetailsView*>());
    // The context menu is a second way into the editor, and must open the one for a single song.
    // The unique_ptr makes the test the owner of the menu.
    std::unique_ptr<QMenu> menu(h.view->trackContextMenu({kA}, nullptr));
    actionNamed(menu.get(), "Edit Library Metadata…")->trigger();
    auto* editor = h.view->findChild<TrackLibraryEditorView*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->textField(TrackLibraryEditorView::TextRow::title)->text(), "The Wall");
}

// Edit, Batch Edit and Info act on the selected records the list shows, as
// Play does: a selection hidden by another sidebar item or a search leaves
// them off, and what stays shown decides between Edit and Batch Edit.
TEST(LibraryEditorSheets, HeaderEditsOnlyTheSelectedRecordsShown)
{
    const SavedPlaylist empty = makePlaylist("Empty", {});
    LibraryWindowHarness h(twoRecords(), {empty});
    const auto editAndInfo = [&] {
        return std::pair(h.view->editButton()->isEnabled(), h.view->infoButton()->isEnabled());
    };
    h.view->setSelectedTrackIDs({kA});
    EXPECT_EQ(editAndInfo(), std::pair(true, true));

    // The empty playlist shows neither song, so kA is still selected but no longer in the list.
    h.view->selectSidebar(LibrarySidebarSelection::playlist(empty.id));
    EXPECT_FALSE(h.view->playButton()->isEnabled());
    EXPECT_EQ(editAndInfo(), std::pair(false, false));
    // Clicking a disabled button does nothing in Qt, so no dialog may appear from either click.
    h.view->infoButton()->click();
    h.view->editButton()->click();
    EXPECT_FALSE(h.view->findChild<QDialog*>());

    // Back in All Songs the search takes over the hiding: "Beta" matches the second song, while
    // the selected one is "The Wall".
    h.view->selectSidebar(LibrarySidebarSelection::allSongs());
    h.view->commitSearch("Beta");
    EXPECT_EQ(editAndInfo(), std::pair(false, false));
    EXPECT_FALSE(h.view->playButton()->isEnabled());

    // Both selected, one shown: the one shown is edited and inspected.
    h.view->setSelectedTrackIDs({kA, kB});
    EXPECT_EQ(h.view->editButton()->text(), "Edit");
    EXPECT_EQ(editAndInfo(), std::pair(true, true));
    h.view->editButton()->click();
    auto* editor = h.view->findChild<TrackLibraryEditorView*>();
    ASSERT_TRUE(editor);
    // The title proves which record was opened: kB, the one shown, and not kA, which comes first
    // in the selection.
    EXPECT_EQ(editor->textField(TrackLibraryEditorView::TextRow::title)->text(), "Beta");
    EXPECT_FALSE(h.view->findChild<BatchMetadataEditorView*>());
    h.view->infoButton()->click();
    ASSERT_TRUE(h.view->findChild<TrackTechnicalDetailsView*>());
}

// Uses the batch sheet without a library, so the callback alone shows what would be saved. The
// field picker is left untouched, and the results show that the pattern then works on the title.
TEST(LibraryEditorSheets, BatchEditorControls)
{
    QList<LibraryTrackRecord> saved;
    int saves = 0;
    BatchMetadataEditorView sheet(twoRecords(), [&](const QList<LibraryTrackRecord>& records, const BatchMetadataEdit&) {
        saved = records;
        ++saves;
    });
    EXPECT_EQ(sheet.fieldPicker()->count(), 15);
    EXPECT_EQ(sheet.fieldPicker()->itemText(2), "Albumartist");
    EXPECT_EQ(sheet.ratingField()->count(), 6);
    // Nothing is asked for yet: there is no pattern and no box is ticked. A value field such as
    // genre stays off until its own box is ticked.
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    EXPECT_FALSE(sheet.genreField()->isEnabled());
    // A single space counts as a pattern, so the text must not be trimmed before deciding whether
    // Apply is on.
    typeInto(sheet.patternField(), " ");
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    // The pattern can be typed and applied although it is malformed. The error comes up on Apply,
    // and the sheet stays open and idle so the pattern can be corrected.
    typeInto(sheet.patternField(), "(unbalanced");
    sheet.applyButton()->click();
    ASSERT_TRUE(sheet.errorMessage());
    EXPECT_EQ(*sheet.errorMessage(), "Invalid regular expression: a parenthesis is not closed (at the end of the pattern).");
    EXPECT_FALSE(sheet.isApplying());
    EXPECT_FALSE(sheet.errorLabel()->isHidden());

    // On "The Wall" the groups are $1 = "The" and $2 = "Wall", which gives "Wall, The". "Beta"
    // does not match and keeps its title.
    typeInto(sheet.patternField(), "^(The) (.*)$");
    typeInto(sheet.replacementField(), "$2, $1");
    // The genre box is ticked but its field is left empty, which means clearing the genre: the
    // second song's "Jazz" becomes an empty string.
    sheet.setGenreBox()->click();
    EXPECT_TRUE(sheet.genreField()->isEnabled());
    sheet.applyButton()->click();
    // The edit is still running right after the click, and Cancel is off meanwhile. The callback
    // comes only once the event loop has run, hence the wait.
    EXPECT_TRUE(sheet.isApplying());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return saves == 1; }));
    EXPECT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).title, "Wall, The");
    EXPECT_EQ(saved.at(1).title, "Beta");
    EXPECT_EQ(saved.at(1).genre, "");
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// Plays counted while a sheet is open survive its save.
TEST(LibraryEditorSheets, SavesKeepWhatPlaybackRecordedMeanwhile)
{
    LibraryWindowHarness h(twoRecords());
    // A fixed UTC time lets lastPlayed be compared exactly.
    const QDateTime playedAt(QDate(2025, 6, 1), QTime(8, 0), Qt::UTC);

    // The sheet gets the record as it is now, with 3 plays. The play counted below is unknown to
    // that copy.
    TrackLibraryEditorView* editor
        = presentTrackLibraryEditor(h.appState(), h.library(), *h.library().record(kA), h.view.get());
    // The spaces around the year must be dropped for it to be read as 1999.
    typeInto(editor->textField(TrackLibraryEditorView::TextRow::year), " 1999 ");
    // Counts a play: kA goes from 3 to 4 and gets playedAt as its last play. Saving the sheet's
    // whole copy would put the count back to 3.
    h.library().updateRecord(kA, playedAt);
    editor->saveButton()->click();
    auto a = h.library().record(kA);
    EXPECT_EQ(a->year, 1999);
    EXPECT_EQ(a->playCount, 4);
    EXPECT_EQ(a->lastPlayed, playedAt);

    // This sheet opens after the first save, so its copies hold 4 plays for kA and 5 for kB. One
    // more play each makes 5 and 6, which the batch result must not undo.
    BatchMetadataEditorView* batch = presentBatchMetadataEditor(h.appState(), h.library(),
        BatchMetadataEditRequest{QUuid::createUuid(), h.library().tracks().toList()}, h.view.get());
    typeInto(batch->patternField(), "^(The) (.*)$");
    typeInto(batch->replacementField(), "$2, $1");
    h.library().updateRecord(kA, playedAt);
    h.library().updateRecord(kB, playedAt);
    batch->applyButton()->click();
    // Applying ends later than the click, so the changed title is the sign that the results have
    // reached the library.
    ASSERT_TRUE(waitUntil([&] { return h.library().record(kA)->title == "Wall, The"; }));
    EXPECT_EQ(h.library().record(kA)->playCount, 5);
    // The year saved by the first sheet must also come through a batch that changes only titles.
    EXPECT_EQ(h.library().record(kA)->year, 1999);
    EXPECT_EQ(h.library().record(kB)->playCount, 6);
}

// A batch result is set on the library's records as they are now, in the
// sheet's order; a record the library no longer holds is left out.
TEST(LibraryEditorSheets, BatchResultsGoOntoTheCurrentRecordsInOrder)
{
    LibraryWindowHarness h(twoRecords());
    // The edit names the rating as the one value to set. Other values in the edited copies, such
    // as their older play counts, are not to be carried over.
    BatchMetadataEdit edit;
    edit.shouldSetRating = true;
    edit.ratingValue = 4;
    QList<LibraryTrackRecord> edited = twoRecords();
    // The list goes from A, B to A, gone, B and, after the swap, to B, gone, A. Dropping the
    // record the library does not hold leaves B, A, the reverse of the library's order.
    edited.insert(1, makeRecord("/home/u/Music/A/gone.flac", "Gone"));
    std::swap(edited[0], edited[2]);
    for (LibraryTrackRecord& record : edited)
        record.rating = 4;
    // The library's kA now has 4 plays while the edited copy still says 3, so the 4 expected below
    // can only come from the current record.
    h.library().updateRecord(kA, QDateTime::currentDateTimeUtc());
    const QList<LibraryTrackRecord> records = batchEditedCurrentRecords(h.library(), edited, edit);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].id, kB);
    EXPECT_EQ(records[1].id, kA);
    EXPECT_EQ(records[1].playCount, 4);
    EXPECT_EQ(records[1].rating, 4);
}

// Describes a file by its path alone, so the file need not exist. completeBaseName cuts at the
// last dot: "b.mp3" gives "b" and ".a.flac.tmp" gives ".a.flac". The other values stay empty.
LibraryTrackSource fileAt(const QString& path)
{
    return {path, QUrl::fromLocalFile(path), QFileInfo(path).completeBaseName(), {}, {}, {}, {}};
}

// The library's record of `artist`'s song, wherever its file is now.
std::optional<LibraryTrackRecord> recordBy(const MusicLibraryStore& library, const QString& artist)
{
    // The id changes with a relink and the sheets below change title, genre and composer, so the
    // artist is what still tells the songs apart.
    for (const LibraryTrackRecord& record : library.tracks()) {
        if (record.artist == artist)
            return record;
    }
    return std::nullopt;
}

// The title and genre typed into a song's sheet and a composer set on both
// songs by a batch, each sheet open while the library relinks the songs.
struct OpenSheets {
    // QPointer turns null when its sheet is deleted, so a test can keep asking about a sheet that
    // may close and delete itself after saving.
    QPointer<TrackLibraryEditorView> editor;
    QPointer<BatchMetadataEditorView> batch;

    explicit OpenSheets(LibraryWindowHarness& h)
    {
        // The typed title and genre are not saved yet when the batch opens, so the batch's copy of
        // this song still says "The Wall" and "Rock".
        editor = presentTrackLibraryEditor(h.appState(), h.library(), *h.library().record(kA), h.view.get());
        typeInto(editor->textField(TrackLibraryEditorView::TextRow::title), "Mother");
        typeInto(editor->textField(TrackLibraryEditorView::TextRow::genre), "Prog");
        batch = presentBatchMetadataEditor(h.appState(), h.library(),
            BatchMetadataEditRequest{QUuid::createUuid(), h.library().tracks().toList()}, h.view.get());
        batch->setComposerBox()->click();
        typeInto(batch->composerField(), "Waters");
    }

    // The song's sheet is saved first and the batch after it, so the batch must set its composer
    // without putting back the old title and genre it holds. The wait ends when the batch sheet is
    // gone or no longer applying.
    bool save()
    {
        editor->saveButton()->click();
        batch->applyButton()->click();
        return waitUntil([&] { return !batch || !batch->isApplying(); });
    }
};

// What a sheet saves lands on the records it was opened on, wherever the
// library relinked them meanwhile, in each of the ways it relinks, once or
// a few times in a row.
TEST(LibraryEditorSheets, SavesFollowTheRecordsRelinkedWhileOpen)
{
    using Relink = std::function<void(MusicLibraryStore&)>;
    using Moves = QList<QPair<QString, QString>>;
    // Turns pairs of old and new path into the list the store's relink calls take.
    const auto sources = [](const Moves& moves) {
        QList<QPair<QString, LibraryTrackSource>> list;
        for (const auto& [from, to] : moves)
            list.append({from, fileAt(to)});
        return list;
    };
    // Hands all the moves to the store in one call, so two songs can trade paths without a step
    // between. The inner lambda copies the moves, since it runs after this function has returned.
    const auto together = [&](Moves moves) -> Relink {
        return [=](MusicLibraryStore& s) { s.relinkRecords(sources(moves)); };
    };
    // Works the relink out from a snapshot of the store and then applies it as a second step,
    // which has to succeed. A failed ASSERT here leaves only this lambda, not the test.
    const auto workedOutAside = [&](Moves moves) -> Relink {
        return [=](MusicLibraryStore& s) {
            ASSERT_TRUE(s.applyPreparedRelink(MusicLibraryStore::prepareRelinkRecords(s.relinkBase(), sources(moves))));
        };
    };
    // Goes through the store's other relink call, used in the rows below for moving one song at a
    // time.
    const auto takingPlaces = [&](Moves moves) -> Relink {
        return [=](MusicLibraryStore& s) { s.relinkRecordsTakingPlaces(sources(moves)); };
    };
    const QString zA = "/home/u/Music/Z/a.flac";
    const QString zB = "/home/u/Music/Z/b.mp3";
    // A third name in the same folder, held by neither song, for swapping two names step by step.
    const QString aside = "/home/u/Music/A/.a.flac.tmp";
    // Each row runs its relinks in order and names the ids Ann's and Bob's songs must end on. In
    // the stepwise swap kA moves aside, kB moves to kA, and the one set aside moves to kB. A sheet
    // that still saved to kA would then write Ann's title onto Bob's song. In the last row,
    // following both renames leads back to the starting paths.
    const struct {
        const char* name;
        QList<Relink> relinks;
        QString finalA;
        QString finalB;
    } rows[] = {
        {"the album folder renamed", {together({{kA, zA}, {kB, zB}})}, zA, zB},
        {"the album folder renamed with very many files", {workedOutAside({{kA, zA}, {kB, zB}})}, zA, zB},
        {"one song relinked", {takingPlaces({{kA, zA}})}, zA, kB},
        {"the two names swapped", {together({{kA, kB}, {kB, kA}})}, kB, kA},
        {"the two names swapped through a third one at a time",
            {together({{kA, aside}}), takingPlaces({{kB, kA}}), together({{aside, kB}})}, kB, kA},
        {"the folder renamed, then renamed back", {together({{kA, zA}, {kB, zB}}), together({{zA, kA}, {zB, kB}})},
            kA, kB},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from a fresh library and fresh sheets, so no relink carries over into
        // the next.
        LibraryWindowHarness h(twoRecords());
        OpenSheets sheets(h);
        for (const Relink& relink : row.relinks)
            relink(h.library());
        ASSERT_TRUE(sheets.save());

        // Saving must change the moved records and not add new ones under the old paths.
        EXPECT_EQ(h.library().tracks().size(), 2);
        const auto a = recordBy(h.library(), "Ann");
        const auto b = recordBy(h.library(), "Bob");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->id, row.finalA);
        EXPECT_EQ(b->id, row.finalB);
        // Ann's song has the title and genre from its own sheet and the composer from the batch,
        // with its play count unchanged. Bob's song gets only the composer.
        EXPECT_EQ(std::tuple(a->title, a->genre, a->composer, a->playCount),
            std::tuple(QString("Mother"), QString("Prog"), QString("Waters"), 3));
        EXPECT_EQ(std::tuple(b->title, b->genre, b->composer, b->playCount),
            std::tuple(QString("Beta"), QString("Jazz"), QString("Waters"), 5));
        // Both sheets found their records, so no message about lost changes may be set.
        EXPECT_EQ(h.appState().errorMessage().value_or(QString()), "");
    }
}

// A record removed (not moved) while a sheet was open is not brought back
// by its save, and the user hears that its changes were not saved; the
// other records' changes are.
TEST(LibraryEditorSheets, ChangesToARecordRemovedMeanwhileAreNotSavedAndTheUserIsTold)
{
    const QString zB = "/home/u/Music/Z/b.mp3";
    LibraryWindowHarness h(twoRecords());
    OpenSheets sheets(h);
    // Bob's song is only moved, so the batch must still reach it at zB. Ann's song is gone for
    // good and is the one to be reported.
    h.library().relinkRecords({{kB, fileAt(zB)}});
    h.library().removeRecords({kA});

    sheets.editor->saveButton()->click();
    EXPECT_EQ(h.library().tracks().size(), 1);
    EXPECT_EQ(h.appState().errorMessage().value_or(QString()),
        "The track was removed from the library while it was being edited; its changes were not saved.");
    // Cleared so that the message checked after the batch can only be the batch's own.
    h.appState().setErrorMessage(std::nullopt);

    sheets.batch->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheets.batch || !sheets.batch->isApplying(); }));
    // The removed song stays removed, and the remaining one has the new composer under its new
    // path.
    ASSERT_EQ(h.library().tracks().size(), 1);
    EXPECT_EQ(h.library().tracks().at(0).id, zB);
    EXPECT_EQ(h.library().tracks().at(0).composer, "Waters");
    EXPECT_EQ(h.appState().errorMessage().value_or(QString()),
        "1 of the 2 tracks was removed from the library while it was being edited; its changes were not saved.");
}

// A play counted while the worker edits is kept: the results go onto the
// records as they are when the worker hands them back.
TEST(LibraryEditorSheets, PlayCountedDuringTheApplyIsKept)
{
    LibraryWindowHarness h(twoRecords());
    BatchMetadataEditorView* batch = presentBatchMetadataEditor(h.appState(), h.library(),
        BatchMetadataEditRequest{QUuid::createUuid(), h.library().tracks().toList()}, h.view.get());
    batch->setRatingBox()->click();
    // Picks the last rating offered and reads its value back from the sheet, so the test does not
    // depend on how entries map to numbers.
    batch->ratingField()->setCurrentIndex(batch->ratingField()->count() - 1);
    const qint64 rating = batch->edit().ratingValue;
    ASSERT_GT(rating, 0);
    batch->applyButton()->click();
    ASSERT_TRUE(batch->isApplying());
    // The worker was started with a copy that has 3 plays. This play is counted before the event
    // loop can deliver the result, so a result written back whole would lose it.
    h.library().updateRecord(kA, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(waitUntil([&] { return h.library().record(kB)->rating == rating; }));
    EXPECT_EQ(h.library().record(kA)->rating, rating);
    EXPECT_EQ(h.library().record(kA)->playCount, 4);
}

// Closing the sheet mid-apply stops the worker inside its match and saves
// nothing.
TEST(LibraryEditorSheets, DismissedApplyStopsAndSavesNothing)
{
    // The title is 40 times "a" and then a "b". The pattern "(a+)+$" can split the run of 40 into
    // groups in 2^39 ways, and the "b" keeps each of them from reaching the end. The match
    // therefore runs long enough to be interrupted.
    QList<LibraryTrackRecord> records = twoRecords();
    records[0].title = QString(40, u'a') + u'b';
    bool saved = false;
    // Lets work left over from earlier tests finish, so that the later waitForDone measures this
    // worker.
    QThreadPool::globalInstance()->waitForDone();
    auto sheet = std::make_unique<BatchMetadataEditorView>(records,
        [&](const QList<LibraryTrackRecord>&, const BatchMetadataEdit&) { saved = true; });
    typeInto(sheet->patternField(), "(a+)+$");
    sheet->applyButton()->click();
    ASSERT_TRUE(sheet->isApplying());
    // A copy of the token keeps the stop state readable after the sheet has let go of the apply.
    const std::stop_token stop = sheet->applyStopToken();
    // Gives the worker time to get into the match, so the stop has to act in the middle of it and
    // not before it.
    QTest::qWait(50);
    // Escape closes the sheet even though Cancel is off while applying.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_FALSE(sheet->isApplying());
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)) << "the worker kept matching";
    // Runs the event loop once more: a result the worker had already queued would arrive here and
    // set saved.
    QTest::qWait(20);
    EXPECT_FALSE(saved);
}

// Covers reading tags into the fields, saving during a read, and the sheet's size and place on
// small screens.
TEST(LibraryEditorSheets, TrackEditorTagReadAndSmallScreens)
{
    LibraryTrackRecord record = twoRecords().first();
    record.trackCount = 10;
    std::optional<std::pair<LibraryTrackRecord, LibraryTrackRecord>> saved;
    TrackLibraryEditorView sheet(record, [&](const LibraryTrackRecord& opened, const LibraryTrackRecord& edited) {
        saved = std::pair{opened, edited};
    });
    // Starts at zero, so the reader blocks until the test releases it. That holds the sheet in its
    // reading state long enough to check it.
    std::binary_semaphore release(0);
    sheet.setTagReader([&](const QString&, std::stop_token) {
        release.acquire();
        EmbeddedMetadataSnapshot snapshot;
        snapshot.title = "From Tags";
        snapshot.trackNumber = 7;
        return snapshot;
    });
    // A finished read fills only what the tags hold.
    sheet.readTagsButton()->click();
    EXPECT_TRUE(sheet.isReadingEmbeddedMetadata());
    EXPECT_FALSE(sheet.readTagsButton()->isEnabled());
    release.release();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isReadingEmbeddedMetadata(); }));
    EXPECT_EQ(sheet.textField(TrackLibraryEditorView::TextRow::title)->text(), "From Tags");
    EXPECT_EQ(sheet.textField(TrackLibraryEditorView::TextRow::trackNumber)->text(), "7");
    // The snapshot has no track count, so the field keeps the record's own 10 and is not emptied.
    EXPECT_EQ(sheet.textField(TrackLibraryEditorView::TextRow::trackCount)->text(), "10");

    // Save while a read runs: no tag values, and the read is cancelled.
    typeInto(sheet.textField(TrackLibraryEditorView::TextRow::endTime), "2,75");
    // The first read used up the only release, so this one blocks too and is still running when
    // Save is clicked.
    sheet.readTagsButton()->click();
    sheet.saveButton()->click();
    EXPECT_FALSE(sheet.isReadingEmbeddedMetadata());
    // The cancelled reader still has to return before the local semaphore goes away. The short
    // wait afterwards lets its result arrive, if it was queued, so the checks see whether it was
    // ignored.
    release.release();
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    ASSERT_TRUE(saved);
    // The callback gets the record as opened and as edited. The new title comes from the first,
    // finished read, and "2,75" typed with a comma is taken as 2.75 seconds.
    EXPECT_EQ(saved->first.title, "The Wall");
    EXPECT_EQ(saved->second.title, "From Tags");
    EXPECT_EQ(saved->second.endTime, 2.75);
    EXPECT_EQ(sheet.textField(TrackLibraryEditorView::TextRow::title)->text(), "From Tags");

    // On a 1366 × 768 screen (728 left under a panel) Save stays in view.
    TrackLibraryEditorView small(record, {});
    small.fitToAvailableHeight(728);
    small.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
    small.fitToAvailableHeight(728);
    QCoreApplication::processEvents();
    EXPECT_LE(small.height(), 728);
    // The button's rectangle in the sheet's own coordinates. It must lie wholly inside the sheet,
    // since a button pushed below the edge would still exist but be out of reach.
    const QRect save(small.saveButton()->mapTo(&small, QPoint(0, 0)), small.saveButton()->size());
    EXPECT_TRUE(small.rect().contains(save));
    // Placed below the middle of its screen, it moves up into the screen.
    TrackLibraryEditorView placed(record, {});
    // From y 300 a sheet of its full height of 780 would reach down to 1080, even before the
    // window frame is counted.
    placed.move(0, 300);
    placed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&placed));
    EXPECT_TRUE(placed.screen()->availableGeometry().contains(placed.frameGeometry()))
        << placed.frameGeometry().y() << " " << placed.frameGeometry().height();
    // With enough room the sheet goes back to its full size, so an earlier squeeze does not stick.
    small.fitToAvailableHeight(1080);
    EXPECT_EQ(small.size(), QSize(650, 780));
}

TEST(LibraryEditorSheets, TechnicalDetailsNotesFollowTheState)
{
    LibraryWindowHarness h(twoRecords());
    LibraryTrackRecord record = twoRecords().first();
    record.customVolume = 0.5;
    // 0.9f is slightly less than 0.9, so the percentage has to be rounded to read 90%; cutting it
    // off would give 89%.
    h.appState().setVolume(0.9f);
    h.appState().setReplayGainEnabled(false);
    TrackTechnicalDetailsView sheet(record, h.appState());
    EXPECT_EQ(sheet.noteTexts().at(1), "ReplayGain is bypassed.");
    EXPECT_EQ(sheet.noteTexts().at(2), "Per-track volume is 50%.");
    EXPECT_EQ(sheet.noteTexts().at(3), "Vesk master volume is 90%.");
    // The state changes after the sheet was built, and the notes must follow it without the sheet
    // being opened again.
    h.appState().setReplayGainEnabled(true);
    h.appState().setVolume(0.0f);
    EXPECT_EQ(sheet.noteTexts().at(1), "Embedded ReplayGain is applied when a valid tag exists.");
    EXPECT_EQ(sheet.noteTexts().at(3), "Vesk master volume is 0%.");
    // The information is loaded in the background. The file name can be told from the path alone,
    // while a detail that could not be read shows as Unknown.
    ASSERT_TRUE(waitUntil([&] { return sheet.information().has_value(); }));
    EXPECT_EQ(sheet.shownRows().at(0), qMakePair(QString("File"), QString("a.flac")));
    EXPECT_EQ(sheet.shownRows().at(3).second, "Unknown");
}

// A long file name wraps inside the sheet, with or without spaces to wrap
// at, and stays selectable; the rest of the sheet stays in view.
TEST(LibraryEditorSheets, TechnicalDetailsWrapLongValues)
{
    LibraryWindowHarness h(twoRecords());
    // The text has 53 characters, so four copies make 212, enough to cut to 199. With ".flac" the
    // name is 204 long.
    const QString spaced = QStringLiteral("Live at the Old Town Hall, second night (remastered) ").repeated(4);
    // The same text without a single space, so wrapping at words alone would not keep it inside
    // the sheet.
    const QString unspaced = QString(spaced).replace(u' ', u'_');
    for (const QString& base : {spaced, unspaced}) {
        const QString name = base.left(199) + QStringLiteral(".flac");
        ASSERT_EQ(name.size(), 204);
        SCOPED_TRACE(name.toStdString());
        TrackTechnicalInformation information;
        information.fileName = name;
        information.format = QStringLiteral("FLAC");
        TrackTechnicalDetailsView sheet(twoRecords().first(), h.appState(), nullptr,
            [information](const QString&) { return information; });
        ASSERT_TRUE(waitUntil([&] { return sheet.information().has_value(); }));
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.shownRows().at(0).second, name);

        // The value's rectangle in sheet coordinates, which must leave 22 pixels free at the right
        // edge.
        QWidget* value = sheet.valueView(0);
        const QRect shown(value->mapTo(&sheet, QPoint(0, 0)), value->size());
        EXPECT_LE(shown.right(), sheet.width() - 22);
        // The fewest lines the name can take, its one-line width divided by the value's width and
        // rounded up: 1000 over 400 gives (1000 + 399) / 400 = 3. Breaking at words may need more,
        // so the height is checked as a minimum.
        const int lines = (value->fontMetrics().horizontalAdvance(name) + value->width() - 1) / value->width();
        EXPECT_GE(lines, 2);
        EXPECT_GE(value->height(), lines * value->fontMetrics().lineSpacing());
        // Read as a property, so the check does not depend on which text widget shows the value.
        EXPECT_TRUE(value->property("textInteractionFlags").value<Qt::TextInteractionFlags>()
            & Qt::TextSelectableByMouse);
        // The next row starts below the whole name.
        EXPECT_GE(sheet.valueView(1)->mapTo(&sheet, QPoint(0, 0)).y(), shown.bottom());
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            EXPECT_TRUE(sheet.rect().contains(QRect(button->mapTo(&sheet, QPoint(0, 0)), button->size())));
    }
}

// The limit's − and + stay where they are while the number grows.
TEST(LibraryEditorSheets, SmartEditorLimitStepperStaysInPlace)
{
    auto library = makeLibrary({});
    SavedPlaylist playlist = makePlaylist("Rules", {}, std::nullopt, SavedPlaylistKind::smart);
    // The steps go from 990 to 1000 and then 1100, so the number gains a digit on the first click,
    // which is when a label sized to its text would push the buttons.
    playlist.smartLimit = 990;
    SmartPlaylistEditorView editor(std::nullopt, *library, playlist);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The layout has to settle before positions are taken, here and after each click.
    QCoreApplication::processEvents();
    const QPoint down = editor.limitDown()->mapTo(&editor, QPoint(0, 0));
    const QPoint up = editor.limitUp()->mapTo(&editor, QPoint(0, 0));
    for (const qint64 expected : {1000, 1100}) {
        editor.limitUp()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(editor.state().resultLimit, expected);
        EXPECT_EQ(editor.limitDown()->mapTo(&editor, QPoint(0, 0)), down);
        EXPECT_EQ(editor.limitUp()->mapTo(&editor, QPoint(0, 0)), up);
    }
    // The largest limit still fits in the room kept for it.
    playlist.smartLimit = 100000;
    SmartPlaylistEditorView largest(std::nullopt, *library, playlist);
    largest.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&largest));
    QCoreApplication::processEvents();
    const QLabel* label = largest.limitLabel();
    // The text needs no more width than the label has, so the number is not cut off.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    // Compared with the position in the first sheet: the room for the number must not depend on
    // the limit the sheet opens with.
    EXPECT_EQ(largest.limitUp()->mapTo(&largest, QPoint(0, 0)), up);
}

// The play count shows once, in its spin box, under a label that names it.
TEST(LibraryEditorSheets, TrackEditorShowsThePlayCountOnce)
{
    // An unusual number, so that a match in some other field by chance is unlikely.
    LibraryTrackRecord record = twoRecords().first();
    record.playCount = 4321;
    TrackLibraryEditorView sheet(record, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QStringList showing;
    // Looks through every child widget, leaving out hidden ones. The spin box's inner line edit
    // holds the same text, but it is neither a label nor a spin box and so does not count twice.
    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&sheet))
            continue;
        if (const auto* label = qobject_cast<QLabel*>(widget); label && label->text().contains("4321"))
            showing.append(label->text());
        if (const auto* box = qobject_cast<QSpinBox*>(widget); box && box->text().contains("4321"))
            showing.append(box->text());
    }
    EXPECT_EQ(showing, QStringList({"4321"}));
    EXPECT_EQ(sheet.playCountStepper()->value(), 4321);
}

// Showing a record is no edit; ticking Compilation by the accessible Toggle
// action (no click) is one.
TEST(LibraryEditorSheets, CompilationFollowsEveryWayOfTickingAndOnlyThat)
{
    LibraryWindowHarness h(twoRecords());
    // The value has three states, unset, false and true, and the test needs to start from unset to
    // tell showing it from editing it.
    ASSERT_FALSE(h.library().record(kA)->isCompilation.has_value());
    TrackLibraryEditorView* editor
        = presentTrackLibraryEditor(h.appState(), h.library(), *h.library().record(kA), h.view.get());
    EXPECT_FALSE(editor->record().isCompilation.has_value()) << "an unset value stays unset when shown";

    // This action changes the box without a click, so the sheet has to follow the box's state and
    // not its clicks for the save to store true.
    QAccessible::queryAccessibleInterface(editor->compilationSwitch())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(editor->compilationSwitch()->isChecked());
    editor->saveButton()->click();
    EXPECT_EQ(h.library().record(kA)->isCompilation, std::optional(true));
}

} // namespace
} // namespace vesk
