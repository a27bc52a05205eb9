/*
 * Tests the library export window through its buttons, labels and boxes, with a scripted chooser
 * in place of the folder dialog. A fixture holds a library with one manual and one smart playlist
 * and opens the window on it; two of the tests pass in a wrapper that holds the real export at its
 * first progress report. The windows share one export token for the whole process, so after a run
 * a test waits for the window to be idle and for the token to be free. A token left held would
 * make the next start, even in another test, do nothing.
 */
#include "ConversionTestSupport.h"

#include "ui/conversion/ConversionStatusLine.h"
#include "ui/conversion/LibraryCollectionExportView.h"

#include "library/JSONMusicLibraryRepository.h"
#include "library/LibraryLimits.h"
#include "library/MusicLibraryStore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// The real export, held inside its first progress report until the test
// lets it go; it keeps the window's progress callback.
struct HeldExport {
    // Released by the worker when it is held; it then waits for `proceed`, which the test must
    // release for the export to end.
    QSemaphore started;
    QSemaphore proceed;
    // True until the first progress report. The exchange gives the old value and clears it in one
    // step, so only one report is held, and later exports with the same object run straight
    // through.
    std::atomic<bool> first{true};
    // Replaced at the start of each export, so it belongs to the latest run.
    CollectionExportProgress kept;

    LibraryCollectionExportView::Calls calls()
    {
        LibraryCollectionExportView::Calls calls;
        // Only the export is wrapped; the preview call is left as the window's defaults have it.
        calls.exportCollection = [this](const LibraryCollectionExportSnapshot& snapshot, const QString& folder,
                                     const LibraryCollectionExportOptions& options,
                                     const CollectionExportProgress& progress) {
            kept = progress;
            LibraryCollectionExportReport report = exportLibraryCollection(snapshot, folder, options,
                [&](int handled, int total, const QString& name) {
                    progress(handled, total, name);
                    if (first.exchange(false)) {
                        started.release();
                        proceed.acquire();
                    }
                });
            // Sent when the real export has returned but the task has not. After a cancellation
            // the window must ignore it.
            progress(1, 2, QStringLiteral("late"));
            return report;
        };
        return calls;
    }
};

struct ExportFixture {
    ExportFixture()
    {
        // Real files, since the export in these tests is the real one and reads the library's
        // tracks.
        const QStringList files = makeWavFiles(folder, 2);
        QList<LibraryTrackSource> records;
        for (const QString& path : files)
            records.append({path, QUrl::fromLocalFile(path), QFileInfo(path).baseName(), {}, {}, {}, {}});
        store.noteTracks(records, {});
        store.addPlaylist(QStringLiteral("Mix"), std::nullopt, SavedPlaylistKind::manual, files, {}, true, {}, {}, {});
        store.addPlaylist(QStringLiteral("Smart"), std::nullopt, SavedPlaylistKind::smart, {}, {}, true, {}, {}, {});
    }

    // Answers the chooser with the output folder. A window must have been opened first, since
    // `view` is empty until then.
    void chooseDestination()
    {
        chooser.answer = fileURLs({output});
        view->chooseDestinationFolder();
    }

    QString folder = makeScratchFolder(QStringLiteral("library"));
    QString output = makeScratchFolder(QStringLiteral("collection"));
    MusicLibraryStore store{std::make_shared<JSONMusicLibraryRepository>(
        folder + QStringLiteral("/MusicLibrary.json"), kMaxLibraryFileBytes)};
    ScriptedFileChooser chooser;
    // Declared last, so the window is destroyed before the chooser and the store it was given.
    std::unique_ptr<LibraryCollectionExportView> view;

    LibraryCollectionExportView& open(LibraryCollectionExportView::Calls calls = {})
    {
        // The new window is built before the assignment destroys the old one. A second call
        // therefore closes the earlier window, even in the middle of its export, and references to
        // it are no longer valid.
        view = std::make_unique<LibraryCollectionExportView>(
            store, conversionRuns().collectionExport, nullptr, chooser.chooser(), std::move(calls));
        view->resize(700, 520);
        view->show();
        return *view;
    }
};

// Walks one window through its rules in order: no destination, preview, export, changed options,
// and at last nothing to export. Later steps build on the state left by earlier ones.
TEST(LibraryCollectionExportView, RulesPreviewAndExport)
{
    ExportFixture f;
    LibraryCollectionExportView& view = f.open();
    EXPECT_EQ(view.availableLabel()->text(), "Available: 2 playlists, 2 library tracks");
    // Both buttons stay off until a destination is chosen, although there are playlists to export.
    EXPECT_FALSE(view.previewButton()->isEnabled());
    EXPECT_FALSE(view.exportButton()->isEnabled());

    f.chooseDestination();
    ASSERT_TRUE(f.chooser.shown);
    EXPECT_EQ(f.chooser.shown->title, "Choose Export Folder");
    EXPECT_TRUE(!f.chooser.shown->files && f.chooser.shown->folders && !f.chooser.shown->multiple);
    EXPECT_TRUE(view.previewButton()->isEnabled());

    view.previewButton()->click();
    // Checked right after the click, before events are handled: the window must lock its controls
    // at once.
    EXPECT_TRUE(view.isBusy());
    EXPECT_FALSE(view.chooseFolderButton()->isEnabled());
    EXPECT_TRUE(view.cancelButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && exportTokenFree());
    ASSERT_TRUE(view.preview());
    EXPECT_TRUE(view.previewBox()->isVisible());
    EXPECT_EQ(view.preview()->playlistCount, 2);

    view.exportButton()->click();
    EXPECT_TRUE(view.progressBlock()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && exportTokenFree());
    ASSERT_TRUE(view.report());
    EXPECT_EQ(view.report()->exportedPlaylists, 2);
    EXPECT_TRUE(view.resultBox()->isVisible());
    EXPECT_FALSE(view.progressBlock()->isVisible());
    // Shows that the playlist really reached the disk, named after the playlist.
    EXPECT_TRUE(QFileInfo::exists(f.output + QStringLiteral("/Mix.m3u8")));

    // A toggle or the folder chosen again removes the preview; the report stays.
    for (const std::function<void()>& change : std::initializer_list<std::function<void()>>{
             [&] { view.copyFilesToggle()->click(); }, [&] { f.chooseDestination(); }}) {
        // Each round needs a new preview, because the change in the round before removed the last
        // one.
        view.previewButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && exportTokenFree());
        ASSERT_TRUE(view.preview());
        change();
        EXPECT_FALSE(view.preview());
        EXPECT_FALSE(view.previewBox()->isVisible());
        EXPECT_TRUE(view.report());
    }

    // Only a smart playlist left to export while smart playlists are off.
    view.smartPlaylistsToggle()->click();
    // The manual playlist Mix can still be exported.
    EXPECT_TRUE(view.exportButton()->isEnabled());
    // Deletes Mix. The label still counts the smart playlist as available, but with smart
    // playlists off there are none to export, so both buttons go off without another click.
    f.store.deletePlaylist(f.store.playlists().front().id);
    EXPECT_EQ(view.availableLabel()->text(), "Available: 1 playlist, 2 library tracks");
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_FALSE(view.previewButton()->isEnabled());
}

// At the window's smallest size the report appears below the fold; the
// window scrolls it into sight.
TEST(LibraryCollectionExportView, TheReportIsScrolledIntoSightWhenItAppears)
{
    ExportFixture f;
    LibraryCollectionExportView& view = f.open();
    view.resize(LibraryCollectionExportView::kMinimumWidth, LibraryCollectionExportView::kMinimumHeight);
    // The scroll positions below mean something only once the window is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    f.chooseDestination();
    view.previewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && exportTokenFree());
    QScrollArea* scroll = view.scrollArea();
    // The preview leaves the window at the top, so any scrolling seen later comes from the report.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    view.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && exportTokenFree());
    ASSERT_TRUE(view.resultBox()->isVisible());
    QWidget* viewport = scroll->viewport();
    // Polled, as the scrolling may follow some time after the run ends. The box's place in the
    // viewport moves with the scroll bar, so it is worked out again on each try.
    EXPECT_TRUE(waitUntil([&] {
        return viewport->rect().contains(QRect(view.resultBox()->mapTo(viewport, QPoint()), view.resultBox()->size()));
    }));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0); // it was below the fold
}

// Cancels an export while it is held, then lets a second one finish and sends it a report that
// comes too late.
TEST(LibraryCollectionExportView, CancelLeavesNoReportAndLateProgressChangesNothing)
{
    ExportFixture f;
    HeldExport held;
    LibraryCollectionExportView& view = f.open(held.calls());
    f.chooseDestination();
    view.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return held.started.tryAcquire(); }));
    // Waits until the window shows the first report, so that the cancellation has some progress to
    // clear.
    ASSERT_TRUE(waitUntil([&] { return !view.currentName().isEmpty(); }));
    view.cancelButton()->click();
    // After the click, so the rest of the export runs as a cancelled one.
    held.proceed.release();
    ASSERT_TRUE(waitUntil([&] { return !view.isExporting(); }) && exportTokenFree());
    EXPECT_FALSE(view.report());
    EXPECT_FALSE(view.resultBox()->isVisible());
    EXPECT_FALSE(view.progressBlock()->isVisible());
    EXPECT_EQ(view.completed(), 0);

    // A finished export, then a report from a worker that comes too late.
    held.first = false;
    view.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }) && exportTokenFree());
    ASSERT_TRUE(view.report());
    const int completed = view.completed();
    // Taken as real progress, this would put "Mix" back as the current name and show the progress
    // block again.
    held.kept(0, 2, QStringLiteral("Mix"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.completed(), completed);
    EXPECT_EQ(view.currentName(), QString());
    EXPECT_FALSE(view.progressBlock()->isVisible());
}

// Closing a window does not end its export at once: the reopened window is refused until the old
// task has given back the token they share.
TEST(LibraryCollectionExportView, AWindowOpenedAgainWaitsForTheClosedWindowsExport)
{
    ExportFixture f;
    HeldExport held;
    f.open(held.calls());
    f.chooseDestination();
    f.view->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return held.started.tryAcquire(); }));
    LibraryCollectionExportView& again = f.open(); // the old window closes mid-export
    // The new window has no destination yet. With one chosen, the held token is the only thing
    // left that can stop the clicks below.
    f.chooseDestination();
    again.previewButton()->click();
    EXPECT_FALSE(again.isBusy());
    again.exportButton()->click();
    EXPECT_FALSE(again.isBusy());

    // The closed window's task can end only after this, and the token comes free with it.
    held.proceed.release();
    ASSERT_TRUE(exportTokenFree());
    // The same click that did nothing before now starts a preview, in the same window and without
    // choosing the folder again.
    again.previewButton()->click();
    EXPECT_TRUE(again.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !again.isBusy(); }) && exportTokenFree());
    EXPECT_TRUE(again.preview());
}

} // namespace
} // namespace vesk
