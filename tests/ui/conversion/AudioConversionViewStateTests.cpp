/*
 * Runs the conversion view state against a scripted batch, so the test decides when a worker may
 * go on. A test builds a token, a batch and a state that uses both, chooses sources and a
 * destination, starts an operation, then spins until the state is idle and the token is free. Both
 * conditions count, since a state can be idle while the task of an earlier run still holds the
 * token. Semaphores hand control between worker and test thread, and the shared token keeps two
 * states from running at once.
 */
#include "ConversionTestSupport.h"

#include "ui/conversion/AudioConversionViewState.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

using namespace vesk::test;

// A batch that writes nothing: the preflight answers `failure` or a report
// with every source ready; the conversion reports each source before its
// turn, optionally holds at the first until the test lets it go, and gives
// each source a result. Each counts its calls.
struct ScriptedBatch {
    // Released once the worker stands at the first source. Tests acquire it with a ten-second
    // limit, so a run that never gets there fails instead of hanging.
    QSemaphore started;
    // With `hold` set, the worker stays parked here and its token stays claimed until the test
    // releases this.
    QSemaphore proceed;
    std::atomic<bool> hold{false};
    std::atomic<int> preflights{0};
    std::atomic<int> conversions{0};
    // Read by the worker without a lock, so set it before the preflight starts.
    std::optional<VeskError> failure;
    // A copy of the callback that outlives the run, for sending a report after the end.
    AudioBatchConverter::ProgressCallback kept;

    // The lambdas capture `this`: the batch must stay where it is and outlive each task that may
    // still call them, even one whose state is already destroyed.
    AudioConversionViewState::Calls calls()
    {
        AudioConversionViewState::Calls calls;
        calls.preflight = [this](const QList<QString>& sources, const QString&,
                              const AudioConversionOptions&) -> VeskResult<AudioConversionPreflight> {
            ++preflights;
            if (failure)
                return *failure;
            AudioConversionPreflight report;
            report.totalSources = report.readySources = int(sources.size());
            return report;
        };
        calls.convertBatch = [this](const QList<QString>& sources, const QString& folder,
                                 const AudioConversionOptions&, const AudioBatchConverter::ProgressCallback& progress) {
            ++conversions;
            kept = progress;
            QList<AudioConversionResult> results;
            for (int i = 0; i < sources.size(); ++i) {
                // Index i means that i files are done: two sources give (0, 2) and (1, 2), and no
                // report says 2 of 2. Reporting before the hold lets a test see the first file as
                // current while the worker is parked.
                progress(i, int(sources.size()), QDir(sources[i]).dirName());
                // Only the first source holds, so a single release lets the whole run finish.
                if (i == 0 && hold) {
                    started.release();
                    proceed.acquire();
                }
                results.append({sources[i], QDir(folder).filePath(QStringLiteral("%1.m4a").arg(i)), std::nullopt});
            }
            return results;
        };
        return calls;
    }
};

// Two sources (that the scripted batch never opens) and a destination, as
// the panels would hand them over.
void choose(AudioConversionViewState& state, bool sources = true, bool destination = true)
{
    const QString folder = makeScratchFolder(QStringLiteral("state-sources"));
    // Handed over with Track 2 first; the tests that expect Track 1 in front thereby check the
    // sorting too.
    if (sources)
        state.addChosenSources(fileURLs({folder + "/Track 2.wav", folder + "/Track 1.wav"}));
    if (destination)
        state.setChosenDestination(fileURLs({makeScratchFolder(QStringLiteral("state-output"))}));
}

struct StateFixture {
    StateFixture() { choose(state); }

    // Token and batch stand before the state because its initializer uses them; they are also
    // destroyed after it.
    ConversionOperationToken token;
    ScriptedBatch batch;
    AudioConversionViewState state{token, batch.calls()};
};

enum class Operation { preflight, conversion };

void start(AudioConversionViewState& state, Operation operation)
{
    if (operation == Operation::preflight)
        state.startPreflight();
    else
        state.startConversion();
}

// Crosses the five rows with both operations; only the last row may start.
TEST(AudioConversionViewState, AnOperationStartsWithSourcesADestinationAndAFreeToken)
{
    const struct {
        const char* name;
        bool sources;
        bool destination;
        bool tokenHeldElsewhere;
        bool starts;
    } cases[] = {
        {"nothing chosen", false, false, false, false},
        {"no destination", true, false, false, false},
        {"no sources", false, true, false, false},
        {"another window's run holds the token", true, true, true, false},
        {"sources and a destination", true, true, false, true},
    };
    for (const auto& c : cases) {
        for (const Operation operation : {Operation::preflight, Operation::conversion}) {
            SCOPED_TRACE(std::string(c.name) + (operation == Operation::preflight ? " / preflight" : " / conversion"));
            ConversionOperationToken token;
            ScriptedBatch batch;
            AudioConversionViewState state(token, batch.calls());
            choose(state, c.sources, c.destination);
            // Depends on the choices alone: with the token held elsewhere it is still true, and
            // the refusal comes from the start itself.
            EXPECT_EQ(state.mayStart(), c.sources && c.destination);
            if (c.tokenHeldElsewhere) {
                ASSERT_TRUE(token.claim(QUuid::createUuid()));
            }
            int changes = 0;
            // Connected after the choices, so their signals are not counted. A refused start must
            // emit nothing, an accepted one exactly one change before it returns.
            QObject::connect(&state, &AudioConversionViewState::changed, [&] { ++changes; });
            start(state, operation);
            EXPECT_EQ(state.isBusy(), c.starts);
            EXPECT_EQ(state.isConverting(), c.starts && operation == Operation::conversion);
            EXPECT_EQ(changes, c.starts ? 1 : 0);
            if (!c.starts)
                continue;
            // The token must be free as well, because the token and the batch go out of scope with
            // this round and the task still uses them.
            ASSERT_TRUE(waitUntil([&] { return !state.isBusy() && !token.isHeld(); }));
            if (operation == Operation::preflight) {
                ASSERT_TRUE(state.preflight());
                EXPECT_EQ(state.preflight()->readySources, 2);
            } else {
                ASSERT_EQ(state.results().size(), 2);
                EXPECT_TRUE(state.results()[0].source.endsWith("Track 1.wav"));
            }
        }
    }
}

// The scripted worker never looks for a cancellation: it goes on to report the second file and
// returns two results in both rows. Dropping them is up to the state.
TEST(AudioConversionViewState, ProgressCountsOnlyForTheCurrentRunThatWasNotCancelled)
{
    const struct {
        const char* name;
        bool cancel;
        qsizetype results;
        int completed;
    } cases[] = {
        {"run to the end", false, 2, 2},
        {"cancelled at the first file", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateFixture f;
        // Set before the start, or the worker could pass the first file before the test looks.
        f.batch.hold = true;
        int reports = 0;
        QObject::connect(&f.state, &AudioConversionViewState::progressChanged, [&] { ++reports; });
        f.state.startConversion();
        ASSERT_TRUE(f.batch.started.tryAcquire(1, 10'000));
        // The semaphore only proves that the worker has sent its report; the state may receive it
        // later, through the event loop.
        ASSERT_TRUE(waitUntil([&] { return reports == 1; }));
        EXPECT_EQ(f.state.completedCount(), 0);
        EXPECT_EQ(f.state.currentFile(), "Track 1.wav");
        EXPECT_EQ(f.state.progressLine(), "Track 1.wav");

        if (c.cancel)
            f.state.cancelRunningOperation();
        f.batch.proceed.release();
        ASSERT_TRUE(waitUntil([&] { return !f.state.isConverting() && !f.token.isHeld(); }));
        // To the end, both reports arrive and the count of 2 comes from the finish, as the last
        // report only said 1. After a cancel, the second report is dropped and the count stays 0.
        EXPECT_EQ(reports, c.cancel ? 1 : 2);
        EXPECT_EQ(f.state.results().size(), c.results);
        EXPECT_EQ(f.state.completedCount(), c.completed);
        EXPECT_EQ(f.state.currentFile(), QString());
        EXPECT_EQ(f.state.progressLine(), "Finishing conversion\u2026");

        // A worker's report that comes after the end changes nothing.
        f.batch.kept(1, 2, QStringLiteral("late.wav"));
        // Gives a queued report the chance to arrive; without it the checks below could pass too
        // early.
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, c.cancel ? 1 : 2);
        EXPECT_EQ(f.state.completedCount(), c.completed);
        EXPECT_EQ(f.state.currentFile(), QString());
    }
}

TEST(AudioConversionViewState, APreflightShowsItsReportOrItsFailureUntilAChoiceChanges)
{
    const struct {
        const char* name;
        std::optional<VeskError> failure;
        bool report;
        std::optional<QString> line;
    } cases[] = {
        {"a report", std::nullopt, true, std::nullopt},
        {"a failure", VeskError::generic(QStringLiteral("The destination folder cannot be written to.")), false,
            QStringLiteral("Preflight failed: The destination folder cannot be written to.")},
        {"a cancellation", VeskError::cancelled(), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateFixture f;
        f.batch.failure = c.failure;
        f.state.startPreflight();
        ASSERT_TRUE(waitUntil([&] { return !f.state.isBusy() && !f.token.isHeld(); }));
        // A cancellation leaves neither a report nor a failure line, as the user asked for it.
        EXPECT_EQ(f.state.preflight().has_value(), c.report);
        EXPECT_EQ(f.state.preflightFailureLine(), c.line);

        // Any leftover of the old preflight would describe the wrong format, so report and failure
        // line both go.
        f.state.setFormat(AudioConversionFormat::Kind::flac);
        EXPECT_FALSE(f.state.preflight());
        EXPECT_FALSE(f.state.preflightFailureLine());
    }
}

TEST(AudioConversionViewState, OneRunAtATimeAlsoAfterItsWindowHasGone)
{
    ConversionOperationToken token;
    // Declared before the first state, since the task goes on using it after that state is
    // destroyed.
    ScriptedBatch running;
    running.hold = true;
    auto first = std::make_unique<AudioConversionViewState>(token, running.calls());
    choose(*first);
    first->startConversion();
    ASSERT_TRUE(running.started.tryAcquire(1, 10'000));

    // Neither the running window nor another one starts a second operation.
    first->startPreflight();
    first->startConversion();
    ScriptedBatch other;
    AudioConversionViewState second(token, other.calls());
    choose(second);
    second.startPreflight();
    second.startConversion();
    EXPECT_FALSE(second.isBusy());
    // Summed over both batches: the four refused starts reached neither, and only the first
    // conversion was called.
    EXPECT_EQ(running.preflights + other.preflights, 0);
    EXPECT_EQ(running.conversions + other.conversions, 1);

    // The first window goes away mid-run: its task keeps the token until it ends.
    first.reset();
    second.startPreflight();
    EXPECT_FALSE(second.isBusy());
    running.proceed.release();
    // Only the token can be asked here, since the state that started the run no longer exists.
    ASSERT_TRUE(waitUntil([&] { return !token.isHeld(); }));

    second.startPreflight();
    EXPECT_TRUE(second.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !second.isBusy() && !token.isHeld(); }));
    ASSERT_TRUE(second.preflight());
    EXPECT_EQ(second.preflight()->readySources, 2);
}

} // namespace
} // namespace vesk
