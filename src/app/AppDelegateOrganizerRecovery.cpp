#include "AppDelegate.h"

#include "app/OrganizerRunMoves.h"

#include "organize/VeskLibraryOrganizer.h"
#include "state/appstate/AppState.h"
#include "suite/ProfessionalSuite.h"
#include "tags/VeskTagWriteJournal.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace vesk {

namespace {

constexpr std::chrono::milliseconds kQueueSettleRetry(50);

// Whether the saved queue is in place, or none is coming. Until then the
// queue holds none of the tracks a move names, and the restore would bring
// the old paths back after the records had followed the files.
bool savedQueueIsSettled(AppState& state)
{
    return state.didAttemptRestoreSavedPlaybackState() && !state.isRestorePending()
        && !state.playbackStateRestore().shouldMergeSavedPlaybackStateAfterCurrentOpen();
}

// Runs `work` on the main thread once the saved queue is settled, looking
// again shortly while it is not (a start that settles an earlier run's
// moves comes before the restore); `gone` instead once the state is gone or
// the program closes. An exit meanwhile leaves the moves noted for the
// next start.
void whenQueueSettled(QPointer<AppState> state, std::shared_ptr<std::atomic_bool> closed,
    std::function<void(AppState&)> work, std::function<void()> gone)
{
    if (!state || closed->load()) {
        gone();
        return;
    }
    if (!savedQueueIsSettled(*state)) {
        QTimer::singleShot(kQueueSettleRetry, QCoreApplication::instance(),
            [state, closed, work = std::move(work), gone = std::move(gone)] { whenQueueSettled(state, closed, work, gone); });
        return;
    }
    work(*state);
}

// `work` on the main thread once the queue is settled, its answer waited
// for here; none once the program closes.
template <typename T>
std::optional<T> onMainThreadWhenSettled(QPointer<AppState> state, std::shared_ptr<std::atomic_bool> closed,
    std::function<void(AppState&, std::shared_ptr<std::promise<std::optional<T>>>)> work)
{
    auto answer = std::make_shared<std::promise<std::optional<T>>>();
    std::future<std::optional<T>> answered = answer->get_future();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [state, closed, work = std::move(work), answer] {
        whenQueueSettled(state, closed, [work, answer](AppState& settled) { work(settled, answer); },
            [answer] { answer->set_value(std::nullopt); });
    }, Qt::QueuedConnection);
    while (answered.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (closed->load())
            return std::nullopt;
    }
    return answered.get();
}

// A run's follow is worked out again at most this often when the records
// or the queue change while it is; the last try is taken in whatever
// changed, the main thread working it out anew where it must.
constexpr int kPreparedFollowTries = 3;

// Points the queue's and library's records at moved files and saves the
// library at once. The organizer calls it on its own thread and waits for
// that save, so that a run is done only once its moves are on disk in the
// library too; at exit the main thread may be joining the organizer, so the
// wait gives up then (the moves stay noted, and the next start follows
// them). A run may name every record of a large library: where each path
// goes is worked out here, on the organizer's thread, over shared copies of
// the records and queues taken on the main thread, which then only takes
// the result in.
VeskLibraryOrganizer::RecordRelinker makeRecordRelinker(
    QPointer<AppState> state, std::shared_ptr<std::atomic_bool> closed)
{
    return [state, closed](const QList<VeskOrganizationPathChange>& changes) -> VeskRelinkOutcome {
        QList<QPair<QString, QString>> moves;
        moves.reserve(changes.size());
        for (const VeskOrganizationPathChange& change : changes)
            moves.append({change.from, change.to});
        // On the main thread itself the save cannot be waited for.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return VeskRelinkOutcome(state ? state->fileMoves().relinking().relinkMovedFiles(moves) : 0, false);
        // A run's manifest that lists these moves is named in the journal of
        // moved files instead of them.
        const QString manifest = OrganizerRunMoves::manifestListing(changes);
        const VeskRelinkOutcome notFollowed(moves.size(), false);
        for (int attempt = 1;; ++attempt) {
            std::optional<TrackRelinking::MoveBase> base = onMainThreadWhenSettled<TrackRelinking::MoveBase>(
                state, closed, [](AppState& settled, auto answer) {
                    answer->set_value(settled.fileMoves().relinking().moveBase());
                });
            if (!base)
                return notFollowed;
            const std::shared_ptr<TrackRelinking::PreparedMove> prepared
                = TrackRelinking::prepareMovedFiles(*base, moves, manifest);
            base.reset();
            const bool last = attempt == kPreparedFollowTries;
            // None inside: the records or the queue changed meanwhile.
            const std::optional<std::optional<VeskRelinkOutcome>> outcome
                = onMainThreadWhenSettled<std::optional<VeskRelinkOutcome>>(
                    state, closed, [prepared, last](AppState& settled, auto answer) {
                        if (!last && !settled.fileMoves().relinking().preparedStillHolds(*prepared)) {
                            answer->set_value(std::optional<VeskRelinkOutcome>());
                            return;
                        }
                        auto skipped = std::make_shared<qint64>(0);
                        *skipped = settled.fileMoves().relinkPreparedMovedFilesAndSave(*prepared,
                            [answer, skipped](bool saved) {
                                answer->set_value(std::optional<VeskRelinkOutcome>(VeskRelinkOutcome(*skipped, saved)));
                            });
                    });
            if (!outcome)
                return notFollowed;
            if (*outcome)
                return **outcome;
        }
    };
}

// Has the records and queue entries of the copies an undo removed go, on
// the main thread. The undo does not wait: it lets the watched folders go
// only after this is posted, so that their report of those files comes
// after it (and the removal holds either way).
VeskLibraryOrganizer::RecordRemover makeRecordRemover(QPointer<AppState> state, std::shared_ptr<std::atomic_bool> closed)
{
    return [state, closed](const QStringList& paths) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [state, closed, paths] {
            if (state && !closed->load())
                state->fileMoves().forgetRemovedCopies(paths);
        }, Qt::QueuedConnection);
    };
}

} // namespace

void AppDelegate::recoverInterruptedWrites()
{
    // The restore of the saved queue, which may come before the recovery
    // below has followed the moves, learns which paths they change.
    m_appState->setPathsAwaitingRelink([] {
        QStringList paths;
        for (const VeskOrganizationPathChange& change : VeskLibraryOrganizer::pathsAwaitingRelink())
            paths << change.from << change.to;
        return paths;
    });
    const VeskLibraryOrganizer::RecordRelinker relinker
        = makeRecordRelinker(QPointer<AppState>(m_appState), m_organizerRelinkClosed);
    // Settling a run may move files in a watched folder as the run did.
    std::shared_ptr<void> held = m_appState->watchedFolders().changeHolder()();
    QThreadPool::globalInstance()->start([relinker, held = std::move(held)]() mutable {
        const VeskTagWriteLeftovers leftovers = VeskTagWriteJournal::recoverUnfinishedWrites();
        if (leftovers.restoredCount > 0)
            qWarning().noquote() << "Files left aside by an interrupted tag write were put back:"
                                 << leftovers.restoredCount;
        for (const VeskOrganizationRunResult& run : VeskLibraryOrganizer::recoverUnfinishedRuns()) {
            if (run.error)
                qWarning().noquote() << "An interrupted library organization could not be settled yet:"
                                     << run.error->message;
            VeskLibraryOrganizer::followMovedFiles(run, relinker);
        }
        held.reset();
    });
}

void AppDelegate::installOrganizerRelinker()
{
    if (!m_professionalSuite)
        return;
    m_professionalSuite->setOrganizerRecordRelinker(
        makeRecordRelinker(QPointer<AppState>(m_appState), m_organizerRelinkClosed),
        m_appState->watchedFolders().changeHolder(),
        makeRecordRemover(QPointer<AppState>(m_appState), m_organizerRelinkClosed));
}

} // namespace vesk
