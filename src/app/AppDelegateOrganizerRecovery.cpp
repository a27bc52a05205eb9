#include "AppDelegate.h"

#include "pro/VeskLibraryOrganizer.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>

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

} // namespace vesk
