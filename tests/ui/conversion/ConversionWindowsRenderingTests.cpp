/*
 * Draws the audio converter and the library export window, light and dark, empty and filled, and
 * checks that text fits and reads, controls have names and the main buttons stay in sight. The
 * plain test only starts a child process on a private display; the child's test does the drawing
 * and skips itself on a platform other than xcb. For a filled window, a fill function drives the
 * view through its own buttons, with a scripted chooser answering for the user. The finished view
 * then goes through a list of sizes, and at each one both the window and its scrolled column are
 * checked.
 */
#include "ConversionTestSupport.h"

#include "ui/conversion/LibraryCollectionExportView.h"

#include "library/JSONMusicLibraryRepository.h"
#include "library/LibraryLimits.h"
#include "library/MusicLibraryStore.h"

#include "support/DisplayChild.h"
#include "support/RenderChecks.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QGuiApplication>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// No label or button shows less than its text needs (a wrapped label up to
// its maximum height, an elided one shortens on purpose), and every enabled
// text reads at 4.5:1 or better on the window.
const TextCheckOptions kTextChecks{
    .elidedLabelsWidthChecked = false, .wrappedHeight = TextCheckOptions::WrappedHeight::fitsTextUpToMaximum};

// True only if the window is exposed and has exactly the wanted size, so that the checks after it
// never measure some other layout.
bool showAt(QWidget& view, QSize size)
{
    view.resize(size);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    // The window system may settle the size some time after the show. The result of this wait is
    // dropped because the size is compared once more below, after pending events had their chance
    // to change it.
    waitUntil([&] { return view.size() == size; });
    QCoreApplication::processEvents();
    return view.size() == size;
}

// The window's primary buttons lie whole inside it and in sight, whatever
// the scrolled column above them holds.
void expectButtonsInSight(QWidget& view, const QList<QPushButton*>& buttons)
{
    for (QPushButton* button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_TRUE(button->isVisibleTo(&view));
        // The button's rectangle in the window's coordinates. A button 30 high at y 630 would end
        // at 660 and fail in a window 650 high, with the message "630 + 30 > 650".
        const QRect inView(button->mapTo(&view, QPoint(0, 0)), button->size());
        EXPECT_TRUE(view.rect().contains(inView)) << inView.y() << " + " << inView.height() << " > " << view.height();
        // The visible region is also clipped by the widgets around the button, so this catches a
        // button half hidden by a scroll area, which the test against the window's rectangle would
        // pass.
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << "not cut off by a scrolled area";
        EXPECT_GE(button->width(), button->sizeHint().width());
    }
}

// Sizes run in the order given and the last one counts as the minimum. It is recognised by its
// value, so an equal size earlier in the list would get the same picture name.
void lookAt(QWidget& view, QScrollArea& scroll, const QString& name, QList<QSize> sizes,
    const QList<QPushButton*>& primaryButtons)
{
    for (const QSize size : sizes) {
        const bool minimum = size == sizes.back();
        const QString shot = name + (minimum ? QStringLiteral("-minimum") : QString());
        SCOPED_TRACE(shot.toStdString());
        ASSERT_TRUE(showAt(view, size));
        expectDrawn(view, shot);
        QWidget& column = *scroll.widget();
        // A column no wider than the viewport needs no sideways scrolling.
        EXPECT_LE(column.width(), scroll.viewport()->width());
        // The column is drawn by itself too, since the picture of the window lacks what lies below
        // the fold.
        expectDrawn(column, shot + QStringLiteral("-column"));
        expectNothingCutOffAndLegible(column, kTextChecks);
        expectNothingCutOffAndLegible(view, kTextChecks);
        expectEveryControlNamed(view);
        expectButtonsInSight(view, primaryButtons);
    }
}

// A converter with sources, a real preflight and a run in which 9 files failed.
void fillConverter(AudioConversionView& view, ScriptedFileChooser& chooser)
{
    const QString folder = makeScratchFolder(QStringLiteral("render-sources"));
    QStringList chosen = makeWavFiles(folder, 3);
    // Nothing is written at these nine paths. With the three real files they make 12 sources, and
    // the run must give a result for each, failed ones included.
    for (int i = 1; i <= 9; ++i)
        chosen.append(QDir(folder).filePath(QStringLiteral("Missing Recording %1 with a long name.wav").arg(i)));
    chooser.answer = fileURLs(chosen);
    view.chooseSourceFiles();
    chooser.answer = fileURLs({makeScratchFolder(QStringLiteral("render-output"))});
    view.chooseDestinationFolder();
    view.convertButton()->click();
    // The token is shared by every converter view of this process, so a run counts as over only
    // when the view is idle and the token is free.
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && converterTokenFree());
    // The preflight comes second; the results of the run before it must still be there at the end.
    view.preflightButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && converterTokenFree());
    ASSERT_TRUE(view.preflight());
    ASSERT_EQ(view.results().size(), 12);
}

// Builds a library of three tracks with files and one without, in two playlists, one of them
// inside a folder. It then exports and previews, so that the window shows both a report and a
// preview.
void fillExport(LibraryCollectionExportView& view, MusicLibraryStore& store, ScriptedFileChooser& chooser)
{
    const QString folder = makeScratchFolder(QStringLiteral("render-library"));
    const QStringList files = makeWavFiles(folder, 3);
    QList<LibraryTrackSource> records;
    for (const QString& path : files)
        records.append({path, QUrl::fromLocalFile(path), QFileInfo(path).baseName(), {}, {}, {}, {}});
    // Known to the library but never written to disk, so the playlist "Evening" holds one present
    // and one missing track.
    records.append({folder + "/gone.wav", QUrl::fromLocalFile(folder + "/gone.wav"), "Gone", {}, {}, {}, {}});
    store.noteTracks(records, {});
    const auto rock = store.createFolder(QStringLiteral("Rock"), std::nullopt);
    store.addPlaylist(QStringLiteral("Road Trip"), rock->id, SavedPlaylistKind::manual, files, {}, true, {}, {}, {});
    store.addPlaylist(QStringLiteral("Evening"), std::nullopt, SavedPlaylistKind::manual,
        {files[0], folder + "/gone.wav"}, {}, true, {}, {}, {});
    chooser.answer = fileURLs({makeScratchFolder(QStringLiteral("render-collection"))});
    view.chooseDestinationFolder();
    // Switched before the runs, because a changed option removes a preview that is already shown.
    view.copyFilesToggle()->click();
    view.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && exportTokenFree());
    view.previewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && exportTokenFree());
    ASSERT_TRUE(view.preview());
    ASSERT_TRUE(view.report());
}

// Runs in a child process on a private X display, in the windowing system
// users have.
TEST(ConversionWindowsRenderingChild, LightAndDarkEmptyAndFullAtBothSizes)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of ConversionWindowsRendering.WindowsAreDrawnWhole";
    // Two looks, two contents, two windows and two sizes make 16 rounds, each drawing the window
    // and its column.
    for (const bool dark : {false, true}) {
        const PaletteScope palette(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const bool full : {false, true}) {
            const QString content = full ? QStringLiteral("full") : QStringLiteral("empty");
            {
                // Declared before the view, and so destroyed after it.
                ScriptedFileChooser chooser;
                AudioConversionView view(conversionRuns().converter, nullptr, chooser.chooser());
                if (full)
                    fillConverter(view, chooser);
                // The dark, filled window at its minimum size is drawn as
                // "audio-converter-dark-full-minimum", and its column under the same name with
                // "-column" added.
                lookAt(view, *view.scrollArea(), QStringLiteral("audio-converter-%1-%2").arg(look, content),
                    {QSize(760, 650), QSize(AudioConversionView::kMinimumWidth, AudioConversionView::kMinimumHeight)},
                    {view.preflightButton(), view.convertButton()});
            }
            {
                const QString folder = makeScratchFolder(QStringLiteral("render-store"));
                MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(
                    folder + QStringLiteral("/MusicLibrary.json"), kMaxLibraryFileBytes));
                ScriptedFileChooser chooser;
                LibraryCollectionExportView view(store, conversionRuns().collectionExport, nullptr, chooser.chooser());
                if (full)
                    fillExport(view, store, chooser);
                lookAt(view, *view.scrollArea(), QStringLiteral("library-export-%1-%2").arg(look, content),
                    {QSize(700, 520),
                        QSize(LibraryCollectionExportView::kMinimumWidth, LibraryCollectionExportView::kMinimumHeight)},
                    {view.previewButton(), view.exportButton()});
            }
        }
    }
}

TEST(ConversionWindowsRendering, WindowsAreDrawnWhole)
{
    // The filter repeats the child suite's name as text; if the suite is renamed and this is not,
    // the child no longer runs that test.
    expectChildPassesOnPrivateDisplay(QStringLiteral("ConversionWindowsRenderingChild.*"), 180'000);
}

} // namespace
} // namespace vesk
