/*
 * Checks how a suite operation runs from start to history entry: a second one is refused while the
 * first is busy, and success, cancellation and failure each end in their own outcome and text.
 * runSuiteOperation() gets the work and a function that applies its result. The tests poll the
 * runner for progress to know that work has begun, and for isBusy() to know that it is over.
 */
#include "suite/SuiteOperation.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include "platform/VeskPreferences.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using Outcome = VeskProfessionalOperationOutcome;

namespace {

// Stands in for the artwork source and finds nothing, so the store under test looks up no
// pictures.
class NoArtwork final : public VeskArtworkSource {
public:
    std::optional<QByteArray> artwork(const Track&, bool) override { return std::nullopt; }
    void invalidate(const QSet<QString>&) override { }
    void cancelNetworkTransfers() override { }
};

// The real store, with work that holds its service's queue until it is let
// go or its operation is cancelled.
struct OperationFixture {
    QString folder = makeScratchFolder();
    // Declared before the store, which is given a pointer to it. Members are destroyed in reverse
    // order, so the preferences outlive the store.
    VeskPreferences preferences{folder + "/preferences.json"};
    std::unique_ptr<VeskProfessionalSuiteStore> store = [this] {
        VeskProfessionalSuiteStore::Dependencies dependencies;
        dependencies.preferences = &preferences;
        dependencies.makeArtworkSource = [] { return std::make_unique<NoArtwork>(); };
        return std::make_unique<VeskProfessionalSuiteStore>(std::move(dependencies));
    }();
    // Shared with the work, which holds its own copy, so the flag stays valid even if the work
    // outlasts the fixture.
    std::shared_ptr<std::atomic_bool> release = std::make_shared<std::atomic_bool>(false);

    SuiteOperationRunner& runner() { return store->operations(); }

    // Waits for the release or the stop, reports 3 of 4, and returns 7.
    auto heldWork()
    {
        return [release = release](VeskDSDConverter&, const SuiteOperationProgress& progress) -> VeskResult<int> {
            progress(3, 4, QStringLiteral("Three of four"));
            // A cancelled task leaves the loop as a released one does and still returns 7. The
            // cancel test needs that: a service that delivers a result although it was told to
            // stop.
            while (!*release && !VeskTaskContext::isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return 7;
        };
    }

    // Gives an empty optional when the runner is busy; then neither the work nor the function that
    // sets `applied` runs. The int behind `applied` must live until the operation ends.
    std::optional<QUuid> start(const QString& title, SuiteResultUse use, int* applied)
    {
        return runSuiteOperation(runner(), store->services().dsdConverter(), title, use, heldWork(),
            [applied](int& value) {
                *applied = value;
                return SuiteOperationResult{Outcome::succeeded, QStringLiteral("Done: %1").arg(value)};
            });
    }
};

} // namespace

TEST(SuiteOperation, aSecondActionWhileOneRunsStartsNothingAndTheFirstFinishesWithItsText)
{
    OperationFixture f;
    int applied = 0;
    int second = 0;
    ASSERT_TRUE(f.start(QStringLiteral("First\u2026"), SuiteResultUse::changesViewState, &applied));
    // 3 of 4 is 0.75, which a double holds exactly. Seeing it proves that the work has started and
    // is now being held.
    ASSERT_TRUE(waitUntil([&] { return f.runner().operationProgress() == 0.75; }));
    EXPECT_EQ(f.runner().operationMessage(), "Three of four");

    // The refused start must leave the title and the message of the running operation alone.
    EXPECT_FALSE(f.start(QStringLiteral("Second\u2026"), SuiteResultUse::finishesOnly, &second));
    EXPECT_EQ(f.runner().activeOperationTitle(), QStringLiteral("First\u2026"));
    EXPECT_EQ(f.runner().operationMessage(), "Three of four");

    *f.release = true;
    ASSERT_TRUE(waitUntil([&] { return !f.runner().isBusy(); }));
    EXPECT_EQ(applied, 7);
    EXPECT_EQ(second, 0);
    ASSERT_EQ(f.runner().operationHistory().size(), 1);
    EXPECT_EQ(f.runner().operationHistory().front().title, QStringLiteral("First\u2026"));
    EXPECT_EQ(f.runner().operationHistory().front().result, "Done: 7");
    EXPECT_EQ(f.runner().operationHistory().front().outcome, Outcome::succeeded);
    // The work never reported more than 3 of 4, so finishing is what brings the progress to 1.
    EXPECT_EQ(f.runner().operationProgress(), 1.0);
}

TEST(SuiteOperation, cancelShowsCancellingThenCancelledByUserEvenWhenTheServiceReturnsAResult)
{
    // Both uses must end as cancelled, each with a fresh fixture so that the history holds one
    // entry.
    for (const SuiteResultUse use : {SuiteResultUse::changesViewState, SuiteResultUse::finishesOnly}) {
        OperationFixture f;
        int applied = 0;
        ASSERT_TRUE(f.start(QStringLiteral("Previewing\u2026"), use, &applied));
        ASSERT_TRUE(waitUntil([&] { return f.runner().operationProgress() == 0.75; }));

        f.runner().requestCancellation();
        EXPECT_EQ(f.runner().operationMessage(), QStringLiteral("Cancelling\u2026"));
        // The release flag is never set here, so only the cancellation can end the work.
        ASSERT_TRUE(waitUntil([&] { return !f.runner().isBusy(); }));
        EXPECT_EQ(f.runner().operationMessage(), "Cancelled by user");
        EXPECT_EQ(f.runner().operationProgress(), 0.0);
        ASSERT_EQ(f.runner().operationHistory().size(), 1);
        EXPECT_EQ(f.runner().operationHistory().front().outcome, Outcome::cancelled);
        // A result meant for the window never reaches it after a cancel.
        if (use == SuiteResultUse::changesViewState) {
            EXPECT_EQ(applied, 0);
        }
    }
}

TEST(SuiteOperation, aFailureFinishesWithItsSentenceAndACancellationErrorLeavesItToTheWatcher)
{
    OperationFixture f;
    // Makes work that reports progress and then returns the given error. Its total of 0 would be a
    // zero divisor if taken as it is.
    const auto fail = [](const VeskError& error) {
        return [error](const SuiteOperationProgress& progress) -> VeskResult<int> {
            progress(5, 0, QStringLiteral("Total below one counts as one"));
            return error;
        };
    };
    // Must not run: its text and its success would show up in the history if an error were treated
    // as a result.
    const auto never = [](int&) { return SuiteOperationResult{Outcome::succeeded, QStringLiteral("never")}; };

    ASSERT_TRUE(runSuiteOperation(f.runner(), QStringLiteral("Inspecting DSD\u2026"), SuiteResultUse::changesViewState,
        fail(VeskError::generic(QStringLiteral("The file is not a supported DSF or DFF stream."))), never));
    ASSERT_TRUE(waitUntil([&] { return !f.runner().isBusy(); }));
    // The newest operation is at the front of the history.
    EXPECT_EQ(f.runner().operationHistory().front().outcome, Outcome::failed);
    EXPECT_EQ(f.runner().operationMessage(), "The file is not a supported DSF or DFF stream.");

    // A cancellation error without a cancelled task is not a silent success:
    // the watcher closes the operation.
    ASSERT_TRUE(runSuiteOperation(f.runner(), QStringLiteral("Loading CUE\u2026"), SuiteResultUse::changesViewState,
        fail(VeskError::cancelled()), never));
    ASSERT_TRUE(waitUntil([&] { return !f.runner().isBusy(); }));
    EXPECT_EQ(f.runner().operationHistory().size(), 2);
    // Pins down only that the operation ended and is not recorded as a success.
    EXPECT_NE(f.runner().operationHistory().front().outcome, Outcome::succeeded);
}
