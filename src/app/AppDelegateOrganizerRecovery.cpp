#include "AppDelegate.h"

#include "organize/VeskLibraryOrganizer.h"
#include "state/appstate/AppState.h"
#include "suite/ProfessionalSuite.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <future>

namespace vesk {

void AppDelegate::recoverInterruptedOrganizations()
{
    QPointer<AppState> state(m_appState);
    QThreadPool::globalInstance()->start([state] {
        const QList<VeskOrganizationRunResult> runs = VeskLibraryOrganizer::recoverUnfinishedRuns();
        QList<QPair<QString, QString>> moves;
        for (const VeskOrganizationRunResult& run : runs) {
            if (run.error)
                qWarning().noquote() << "An interrupted library organization could not be settled yet:"
                                     << run.error->message;
            for (const VeskOrganizedFile& file : run.files)
                if (file.moved)
                    moves.append({file.source, file.destination});
        }
        if (moves.isEmpty())
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [state, moves] {
            if (state)
                state->relinkMovedFiles(moves);
        }, Qt::QueuedConnection);
    });
}

void AppDelegate::installOrganizerRelinker()
{
    // The organizer calls this on its own thread and needs the count of
    // records that could not follow; the records live on the main thread.
    // At exit the main thread may be joining the organizer, so the wait
    // gives up then instead of blocking both.
    if (!m_professionalSuite)
        return;
    QPointer<AppState> state(m_appState);
    std::shared_ptr<std::atomic_bool> closed = m_organizerRelinkClosed;
    m_professionalSuite->setOrganizerRecordRelinker(
        [state, closed](const QList<VeskOrganizationPathChange>& changes) -> qint64 {
            QList<QPair<QString, QString>> moves;
            moves.reserve(changes.size());
            for (const VeskOrganizationPathChange& change : changes)
                moves.append({change.from, change.to});
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                return state ? state->relinkMovedFiles(moves) : 0;
            auto done = std::make_shared<std::promise<qint64>>();
            std::future<qint64> skipped = done->get_future();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [state, moves, done] {
                done->set_value(state ? state->relinkMovedFiles(moves) : 0);
            }, Qt::QueuedConnection);
            while (skipped.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                if (closed->load())
                    return moves.size();
            }
            return skipped.get();
        });
}

} // namespace vesk
