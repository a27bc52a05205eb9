/*
 * Tests the state behind the library export window without creating a widget, with a scripted
 * export in place of the real one. Each test gives the state a small library, a token and the
 * scripted calls, starts an operation, and waits until the state is idle and the token free before
 * it reads the outcome. The token allows one run at a time among the states that share it; each
 * test makes its own, so tests do not block one another. A pair of semaphores can stop the
 * scripted export at its first playlist, which gives a test time to cancel it or to destroy the
 * state that started it.
 */
#include "ConversionTestSupport.h"

#include "ui/conversion/LibraryCollectionExportViewState.h"

#include "library/JSONMusicLibraryRepository.h"
#include "library/LibraryLimits.h"
#include "library/MusicLibraryStore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

using namespace vesk::test;

// An export that writes nothing: the preview answers `failure` or counts the
// snapshot's playlists; the export reports each playlist before its turn,
// optionally holds at the first until the test lets it go, and counts them
// as exported. Each counts its calls.
struct ScriptedExport {
    // The worker releases this one once it is held and then waits for `proceed`, which the test
    // releases. A test that sets `hold` has to release `proceed`, or the run never ends and its
    // token stays held.
    QSemaphore started;
    QSemaphore proceed;
    // Read at the first playlist of each export, so while it is set every export stops there once.
    std::atomic<bool> hold{false};
    std::atomic<int> previews{0};
    std::atomic<int> exports{0};
    // Not atomic, and read on the worker's side: set it before an operation starts.
    std::optional<VeskError> failure;
    // The callback of the latest export, kept so that a test can call it after the run has ended.
    CollectionExportProgress kept;

    // The callbacks point back to this object, so it must outlive each run started with them, even
    // a run whose view state is already gone.
    LibraryCollectionExportViewState::Calls calls()
    {
        LibraryCollectionExportViewState::Calls calls;
        calls.preview = [this](const LibraryCollectionExportSnapshot& snapshot, const QString&,
                            const LibraryCollectionExportOptions&) -> VeskResult<LibraryCollectionExportPreview> {
            ++previews;
            if (failure)
                return *failure;
            LibraryCollectionExportPreview preview;
            preview.playlistCount = int(snapshot.playlists.size());
            return preview;
        };
        calls.exportCollection = [this](const LibraryCollectionExportSnapshot& snapshot, const QString&,
                                     const LibraryCollectionExportOptions&, const CollectionExportProgress& progress) {
            ++exports;
            kept = progress;
            LibraryCollectionExportReport report;
            const int total = int(snapshot.playlists.size());
            for (int i = 0; i < total; ++i) {
                // Reports the number of playlists done so far, not the one in hand: with Alpha and
                // Smart the reports are (0, 2, "Alpha") and (1, 2, "Smart").
                progress(i, total, snapshot.playlists[i].name);
                // The hold comes after the report, so the first progress has been sent by the time
                // the test sees `started`.
                if (i == 0 && hold) {
                    started.release();
                    proceed.acquire();
                }
                ++report.exportedPlaylists;
            }
            // Cancelling is not looked at here: a cancelled run still goes through its playlists
            // and returns a full report. If the state then shows none, the state itself has
            // dropped it.
            return report;
        };
        return calls;
    }
};

// A library of a manual playlist and a smart one; the scripted export never
// opens their tracks.
struct Library {
    Library()
    {
        // Only paths; no files are made for them.
        const QStringList files{folder + "/one.wav", folder + "/two.wav"};
        QList<LibraryTrackSource> records;
        for (const QString& path : files)
            records.append({path, QUrl::fromLocalFile(path), path.section('/', -1), {}, {}, {}, {}});
        store.noteTracks(records, {});
        store.addPlaylist(QStringLiteral("Alpha"), std::nullopt, SavedPlaylistKind::manual, files, {}, true, {}, {}, {});
        store.addPlaylist(QStringLiteral("Smart"), std::nullopt, SavedPlaylistKind::smart, {}, {}, true, {}, {}, {});
    }

    // Has to stay above `store`, whose initialiser uses it. Both are ready before the
    // constructor's body adds the playlists.
    QString folder = makeScratchFolder(QStringLiteral("export-state-library"));
    MusicLibraryStore store{std::make_shared<JSONMusicLibraryRepository>(
        folder + QStringLiteral("/MusicLibrary.json"), kMaxLibraryFileBytes)};
};

void chooseFolder(LibraryCollectionExportViewState& state)
{
    state.setChosenDestination(fileURLs({makeScratchFolder(QStringLiteral("export-state-output"))}));
}

enum class Operation { preview, exportCollection };

// Runs each case once as a preview and once as an export. A missing destination already shows in
// mayStart(); a token held elsewhere shows only when the start is tried and the state stays idle.
TEST(LibraryCollectionExportViewState, AnOperationStartsWithADestinationAndAFreeToken)
{
    const struct {
        const char* name;
        bool destination;
        bool tokenHeldElsewhere;
        bool starts;
    } cases[] = {
        {"no destination", false, false, false},
        {"another window's run holds the token", true, true, false},
        {"a destination", true, false, true},
    };
    Library library;
    for (const auto& c : cases) {
        for (const Operation operation : {Operation::preview, Operation::exportCollection}) {
            const bool preview = operation == Operation::preview;
            SCOPED_TRACE(std::string(c.name) + (preview ? " / preview" : " / export"));
            ConversionOperationToken token;
            ScriptedExport scripted;
            LibraryCollectionExportViewState state(library.store, token, scripted.calls());
            if (c.destination)
                chooseFolder(state);
            EXPECT_EQ(state.exportablePlaylistCount(), 2);
            // Read before the token is claimed below, so the second case expects true here and is
            // still refused afterwards.
            EXPECT_EQ(state.mayStart(), c.destination);
            if (c.tokenHeldElsewhere) {
                // A fresh id plays the other window; the claim must come before the start to have
                // any effect.
                ASSERT_TRUE(token.claim(QUuid::createUuid()));
            }
            preview ? state.startPreview() : state.startExport();
            // Read straight after the call, with no events handled between: a start makes the
            // state busy at once.
            EXPECT_EQ(state.isBusy(), c.starts);
            EXPECT_EQ(state.isExporting(), c.starts && !preview);
            if (!c.starts)
                continue;
            // Waits for the token as well, since the task holds it until it ends and uses
            // `scripted`, which goes away with this round.
            ASSERT_TRUE(waitUntil([&] { return !state.isBusy() && !token.isHeld(); }));
            if (preview) {
                ASSERT_TRUE(state.preview());
                EXPECT_EQ(state.preview()->playlistCount, 2);
            } else {
                ASSERT_TRUE(state.report());
                EXPECT_EQ(state.report()->exportedPlaylists, 2);
            }
        }
    }
}

// Follows the two reports of one export. Run to the end, both count. Cancelled while held at
// Alpha, the report for Smart comes too late and the count stays at 1.
TEST(LibraryCollectionExportViewState, ProgressCountsOnlyForTheCurrentExportThatWasNotCancelled)
{
    const struct {
        const char* name;
        bool cancel;
        bool report;
    } cases[] = {
        {"run to the end", false, true},
        {"cancelled at the first playlist", true, false},
    };
    Library library;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionOperationToken token;
        ScriptedExport scripted;
        scripted.hold = true;
        LibraryCollectionExportViewState state(library.store, token, scripted.calls());
        chooseFolder(state);
        int reports = 0;
        QObject::connect(&state, &LibraryCollectionExportViewState::progressChanged, [&] { ++reports; });
        state.startExport();
        ASSERT_TRUE(waitUntil([&] { return scripted.started.tryAcquire(); }));
        // The semaphore shows that the worker has sent its report, not that the state has taken it
        // in, so the signal gets a wait of its own.
        ASSERT_TRUE(waitUntil([&] { return reports == 1; }));
        EXPECT_EQ(state.completed(), 0);
        EXPECT_EQ(state.currentName(), "Alpha");
        EXPECT_EQ(state.progressLine(), "Alpha");

        if (c.cancel)
            state.cancelRunningTasks();
        // Released only after the cancellation, so that Smart's report surely comes from a run
        // already cancelled.
        scripted.proceed.release();
        ASSERT_TRUE(waitUntil([&] { return !state.isExporting() && !token.isHeld(); }));
        EXPECT_EQ(reports, c.cancel ? 1 : 2);
        EXPECT_EQ(state.report().has_value(), c.report);
        EXPECT_EQ(state.currentName(), QString());
        EXPECT_EQ(state.progressLine(), "Finishing export\u2026");

        // A worker's report that comes after the end changes nothing.
        const int completed = state.completed();
        // If this report counted, the name would become "late" and the signal would fire again.
        // Handling events first gives a queued report the chance to arrive before the checks.
        scripted.kept(1, 2, QStringLiteral("late"));
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, c.cancel ? 1 : 2);
        EXPECT_EQ(state.completed(), completed);
        EXPECT_EQ(state.currentName(), QString());
    }
}

// The three outcomes of a preview: counts, a line with the reason, or, for a cancellation,
// neither, as that is not shown as a failure.
TEST(LibraryCollectionExportViewState, APreviewShowsItsCountsOrItsFailureUntilAnOptionChanges)
{
    const struct {
        const char* name;
        std::optional<VeskError> failure;
        bool preview;
        std::optional<QString> line;
    } cases[] = {
        {"a preview", std::nullopt, true, std::nullopt},
        {"a failure", VeskError::generic(QStringLiteral("The export folder is not writable.")), false,
            QStringLiteral("Preview failed: The export folder is not writable.")},
        {"a cancellation", VeskError::cancelled(), false, std::nullopt},
    };
    Library library;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionOperationToken token;
        ScriptedExport scripted;
        scripted.failure = c.failure;
        LibraryCollectionExportViewState state(library.store, token, scripted.calls());
        chooseFolder(state);
        state.startPreview();
        ASSERT_TRUE(waitUntil([&] { return !state.isBusy() && !token.isHeld(); }));
        EXPECT_EQ(state.preview().has_value(), c.preview);
        EXPECT_EQ(state.previewFailureLine(), c.line);

        // Leaves only Alpha, so the exportable count falls from 2 to 1. The old preview or failure
        // line belonged to the old options and is gone as soon as the call returns.
        state.setIncludeSmartPlaylists(false);
        EXPECT_EQ(state.exportablePlaylistCount(), 1);
        EXPECT_FALSE(state.preview());
        EXPECT_FALSE(state.previewFailureLine());
    }
}

// Two states share one token, as two windows would. While the first one's export is held, neither
// can start anything, and destroying the first does not free the token.
TEST(LibraryCollectionExportViewState, OneRunAtATimeAlsoAfterItsWindowHasGone)
{
    Library library;
    ConversionOperationToken token;
    ScriptedExport running;
    running.hold = true;
    // On the heap so that the test can destroy it in the middle of its run.
    auto first = std::make_unique<LibraryCollectionExportViewState>(library.store, token, running.calls());
    chooseFolder(*first);
    first->startExport();
    ASSERT_TRUE(waitUntil([&] { return running.started.tryAcquire(); }));

    // Neither the running window nor another one starts a second operation.
    first->startPreview();
    first->startExport();
    ScriptedExport other;
    LibraryCollectionExportViewState second(library.store, token, other.calls());
    // Gives the second state its destination, so that only the held token can be the reason for
    // the refusals.
    chooseFolder(second);
    second.startPreview();
    second.startExport();
    EXPECT_FALSE(second.isBusy());
    EXPECT_EQ(running.previews + other.previews, 0);
    // The one export counted is the held one; the refused starts never reached the scripted calls.
    EXPECT_EQ(running.exports + other.exports, 1);

    // The first window goes away mid-export: its task keeps the token until it ends.
    first.reset();
    second.startPreview();
    EXPECT_FALSE(second.isBusy());
    running.proceed.release();
    ASSERT_TRUE(waitUntil([&] { return !token.isHeld(); }));

    // The state refused twice before starts now, so a refusal leaves nothing behind that blocks
    // it.
    second.startPreview();
    EXPECT_TRUE(second.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !second.isBusy() && !token.isHeld(); }));
    ASSERT_TRUE(second.preview());
    EXPECT_EQ(second.preview()->playlistCount, 2);
}

} // namespace
} // namespace vesk
