/*
 * Draws the library window, its playlist sheets, the "Add to Playlist" popup and the album grid in
 * light and dark, and checks the results. The outer test only starts a child process on a private
 * display; the child test does the drawing. For each palette it builds fresh windows, brings them
 * to a known size, opens one sheet after another, and passes each to checks for drawing, cut-off
 * text, legibility and control names. Each sheet is closed before the next one opens, since sheets
 * are found by their type.
 */
#include "ui/library/LibraryManagerViewHarness.h"

#include "ui/common/ChoiceListPopup.h"
#include "ui/common/InlineRenameField.h"
#include "ui/library/LibraryAlbumGrid.h"
#include "ui/library/LibraryNameEntryView.h"
#include "ui/library/SmartPlaylistEditorView.h"

#include "support/DisplayChild.h"
#include "support/RenderChecks.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// Twelve albums of six artists, three tracks each.
QList<LibraryTrackRecord> albumLibrary()
{
    QList<LibraryTrackRecord> tracks;
    for (int album = 0; album < 12; ++album) {
        // Whole-number division pairs the albums: 0 and 1 belong to Artist 1, 10 and 11 to Artist
        // 6.
        const QString artist = QStringLiteral("Artist %1").arg(album / 2 + 1);
        const QString name = QStringLiteral("Album Number %1").arg(album + 1);
        for (int track = 0; track < 3; ++track) {
            // The first arg call fills %1 and %2 together, which leaves %3 for the track. File
            // names count from 0 while the titles count from 1.
            tracks.append(makeRecord(QStringLiteral("/home/listener/Music/%1/%2/%3.flac").arg(artist, name).arg(track),
                QStringLiteral("Song %1").arg(track + 1), artist, name));
        }
    }
    return tracks;
}

// Covers drawn on the spot, one hue per album, answered at once.
void useStandInCovers(LibraryAlbumGrid* grid)
{
    // The callback runs before the request returns, so the pictures do not depend on a loader's
    // timing and the stop token can be left unused.
    grid->setArtworkRequest([](const LibraryTrackRecord& record, int size,
                                std::function<void(std::optional<QImage>)> done, std::stop_token) {
        QImage cover(size, size, QImage::Format_RGB32);
        const int hue = int(qHash(record.album) % 360);
        cover.fill(QColor::fromHsv(hue, 150, 200));
        QPainter p(&cover);
        // The ring takes the opposite hue, for example 120 for a cover of hue 300, so it stands
        // out on any cover. The pen width grows with the size: 16 for a cover of 384.
        p.setPen(QPen(QColor::fromHsv((hue + 180) % 360, 120, 120), size / 24));
        p.drawEllipse(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6));
        // Painting has to end before the image is handed on, because a painter must not still be
        // active on it.
        p.end();
        done(cover);
    });
}

// No button or label shows less than its text needs (a label that gives up
// its width on purpose aside), and enabled labels read clearly on their
// window.
const TextCheckOptions kTextChecks{.ignoredLabelsWidthChecked = false};

// Becomes part of the picture names, so that the light and dark runs do not share one.
QString shade(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Brings the window to an exact size. The window system may apply a resize later, so this waits
// for it, and the final check reports the size that was really reached if the wait ran out.
void showAt(LibraryWindowHarness& h, QSize size)
{
    h.view->resize(size);
    ASSERT_TRUE(h.show());
    waitUntil([&] { return h.view->size() == size; });
    QCoreApplication::processEvents();
    EXPECT_EQ(h.view->size(), size);
}

// Waits until a child of the given type exists and is visible, because a sheet may open only after
// the call that asks for it has returned. Without such a child the result is null, so callers
// assert on it before use.
template <typename T>
T* sheetOf(QWidget* parent)
{
    T* sheet = nullptr;
    waitUntil([&] { return (sheet = parent->findChild<T*>()) != nullptr && sheet->isVisible(); });
    return sheet;
}

// Puts as many states as possible into one sidebar picture (nested folders, a smart playlist, an
// open rename and a drop highlight), then draws the name prompt and the rule editor, the latter
// once empty and once full.
void drawPlaylists(bool dark)
{
    const PlaylistFolder genres = makeFolder("Genres");
    const PlaylistFolder jazz = makeFolder("Jazz", genres.id);
    // Three folders inside one another put "Late Night" at depth 3, where the indent leaves the
    // least room for the rename field.
    const PlaylistFolder modern = makeFolder("Modern Jazz", jazz.id);
    const QList<LibraryTrackRecord> records = albumLibrary().mid(0, 6);
    const SavedPlaylist roadTrip = makePlaylist("Road Trip", {records.at(0).id, records.at(4).id});
    const SavedPlaylist favourites = makePlaylist("Sunday Morning", {records.at(1).id});
    const SavedPlaylist late = makePlaylist("Late Night", {}, modern.id);
    const SavedPlaylist smart = makePlaylist("Recently Loved", {}, jazz.id, SavedPlaylistKind::smart);
    const SavedPlaylist cool = makePlaylist("Cool Standards", {records.at(2).id}, jazz.id);
    LibraryWindowHarness h(records, {favourites, roadTrip, cool, smart, late}, {genres, jazz, modern});
    showAt(h, {980, 620});
    // The selection comes first because the rename acts on whatever is selected.
    h.view->selectSidebar(LibrarySidebarSelection::playlist(late.id));
    h.view->renameSelection();
    ASSERT_TRUE(h.view->inlineRenameField());
    h.view->inlineRenameField()->setText("Late Night Trio");
    h.view->setDropTargetPlaylist(roadTrip.id);
    // Pending events are handled before scrolling, so that the end of the list is known with the
    // rename field in place, and once more afterwards before the picture is taken.
    QCoreApplication::processEvents();
    h.view->sidebar()->scrollToBottom();
    QCoreApplication::processEvents();
    expectDrawn(*h.view, "library-playlists-" + shade(dark));
    expectNothingCutOffAndLegible(*h.view, kTextChecks);
    expectEveryControlNamed(*h.view);

    h.view->presentNewPlaylist();
    auto* prompt = sheetOf<LibraryNameEntryView>(h.view.get());
    ASSERT_TRUE(prompt);
    expectDrawn(*prompt, "name-prompt-" + shade(dark));
    expectNothingCutOffAndLegible(*prompt, kTextChecks);
    expectEveryControlNamed(*prompt);
    // Rejecting closes the prompt without creating a playlist, so the library is unchanged for the
    // sheets that follow.
    prompt->reject();

    h.view->presentNewSmartPlaylist();
    auto* editor = sheetOf<SmartPlaylistEditorView>(h.view.get());
    ASSERT_TRUE(editor);
    expectDrawn(*editor, "smart-playlist-editor-" + shade(dark) + "-empty");
    expectNothingCutOffAndLegible(*editor, kTextChecks);
    expectEveryControlNamed(*editor);
    editor->reject();
    // The next search is for the same type of sheet, so the events of closing this editor are
    // handled before a second one is opened.
    QCoreApplication::processEvents();

    SavedPlaylist full = smart;
    using F = SmartPlaylistField;
    using C = SmartPlaylistComparison;
    // The rules mix text, number, date and yes/no fields, so the different kinds of rule row
    // appear in one picture. The yes/no rules need no value.
    full.rules = {{QUuid::createUuid(), F::artist, C::contains, "Quartet"},
        {QUuid::createUuid(), F::genre, C::equals, "Jazz"}, {QUuid::createUuid(), F::year, C::greaterThan, "1958"},
        {QUuid::createUuid(), F::rating, C::notEquals, "1"}, {QUuid::createUuid(), F::dateAdded, C::after, "2024-01-01"},
        {QUuid::createUuid(), F::lastPlayed, C::before, "2025-06-30"}, {QUuid::createUuid(), F::favorite, C::isTrue, ""},
        {QUuid::createUuid(), F::compilation, C::isFalse, ""}};
    full.matchesAllRules = false;
    full.smartSortField = SmartPlaylistSortField::playCount;
    full.smartSortAscending = false;
    full.smartLimit = 1500;
    // The editor gets this filled copy directly; the playlist in the library keeps its own
    // content.
    h.view->editSmartPlaylistRules(full);
    editor = sheetOf<SmartPlaylistEditorView>(h.view.get());
    ASSERT_TRUE(editor);
    expectDrawn(*editor, "smart-playlist-editor-" + shade(dark) + "-full");
    expectNothingCutOffAndLegible(*editor, kTextChecks);
    expectEveryControlNamed(*editor);
    editor->reject();
}

// "Add to Playlist" with 1,900 playlists: one filterable column on the
// screen, narrowed by what is typed.
void drawManyPlaylists(bool dark)
{
    QList<SavedPlaylist> playlists;
    // Numbers are padded to four digits, from "Mix 0001" to "Mix 1900", so all names are equally
    // long.
    for (int i = 1; i <= 1900; ++i)
        playlists.append(makePlaylist(QStringLiteral("Mix %1 – Evening Rotation").arg(i, 4, 10, QLatin1Char('0')), {}));
    const QList<LibraryTrackRecord> records = albumLibrary().mid(0, 3);
    LibraryWindowHarness h(records, playlists);
    showAt(h, {980, 620});
    // A track is selected first, so that there is something to add when the button is clicked.
    h.view->setSelectedTrackIDs({records.at(0).id});
    h.view->addToPlaylistButton()->click();
    ChoiceListPopup* popup = nullptr;
    waitUntil([&] { return (popup = h.view->addToPlaylistButton()->findChild<ChoiceListPopup*>()) && popup->isVisible(); });
    ASSERT_TRUE(popup);
    // The frame and not just the content must fit the usable screen area, which a list of 1,900
    // rows at full height would overrun.
    EXPECT_TRUE(popup->screen()->availableGeometry().contains(popup->frameGeometry()));
    expectDrawn(*popup, "library-add-to-playlist-" + shade(dark));
    // With case ignored, this text occurs in "Mix 0100" to "Mix 0199", so 100 of the 1,900 names
    // match.
    QTest::keyClicks(popup->filterField(), QStringLiteral("mix 01"));
    QCoreApplication::processEvents();
    expectDrawn(*popup, "library-add-to-playlist-" + shade(dark) + "-filtered");
    popup->close();
}

void drawAlbums(bool dark, bool full)
{
    LibraryWindowHarness h(full ? albumLibrary() : QList<LibraryTrackRecord>{});
    // The cover source is replaced before the grid is shown, so its requests go to the drawn
    // covers.
    useStandInCovers(h.view->albumGrid());
    h.view->setDisplayMode(LibraryDisplayMode::albums);
    // Index 4 is the second track of the second album, so the picture holds a selection that
    // covers only part of an album.
    if (full)
        h.view->setSelectedTrackIDs({albumLibrary().at(4).id});
    const QString name = "library-albums-" + shade(dark) + (full ? "-full" : "-empty");
    // The same window is reused for both sizes, so the second pass also shows the grid laying
    // itself out again after shrinking.
    for (const QSize size : {QSize(980, 620), QSize(LibraryManagerView::kMinimumWidth,
                                                  LibraryManagerView::kMinimumHeight)}) {
        const bool minimum = size.width() == LibraryManagerView::kMinimumWidth;
        SCOPED_TRACE(name.toStdString() + (minimum ? " minimum" : ""));
        showAt(h, size);
        expectDrawn(*h.view, name + (minimum ? QStringLiteral("-minimum") : QString()));
        expectNothingCutOffAndLegible(*h.view, kTextChecks);
        expectEveryControlNamed(*h.view);
    }
}

// Runs in a child process on a private X display, in the windowing system
// users have.
TEST(LibraryPlaylistsRenderingChild, PlaylistsAlbumsAndSheetsLightAndDark)
{
    // A plain run of all tests on another platform also reaches this test, and it steps aside
    // there instead of drawing in the wrong windowing system.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of LibraryPlaylistsRendering.WindowAndSheetsAreDrawnWhole";
    for (const bool dark : {false, true}) {
        // Declared before the windows are built and kept to the end of the pass, so the palette
        // outlives each window drawn with it.
        const PaletteScope palette(dark);
        drawPlaylists(dark);
        drawManyPlaylists(dark);
        for (const bool full : {false, true})
            drawAlbums(dark, full);
    }
}

TEST(LibraryPlaylistsRendering, WindowAndSheetsAreDrawnWhole)
{
    // The pattern matches the child suite only. This test itself is in a suite without "Child" in
    // its name, so the child process does not start another child.
    expectChildPassesOnPrivateDisplay(QStringLiteral("LibraryPlaylistsRenderingChild.*"), 180'000);
}

} // namespace
} // namespace vesk
