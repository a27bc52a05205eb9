#include "VeskProfessionalSuiteStore.h"

#include "core/VeskAtomicPersistence.h"

#include <QDebug>

#include <mutex>

namespace vesk {

namespace {

std::mutex g_relinkerMutex;
VeskLibraryOrganizer::RecordRelinker g_relinker;

qint64 relinkRecords(const QList<VeskOrganizationPathChange>& changes)
{
    VeskLibraryOrganizer::RecordRelinker relinker;
    {
        std::lock_guard lock(g_relinkerMutex);
        relinker = g_relinker;
    }
    // Without the application's state there are no records to follow.
    return relinker && !changes.isEmpty() ? relinker(changes) : 0;
}

} // namespace

void VeskProfessionalSuiteStore::setOrganizerRecordRelinker(VeskLibraryOrganizer::RecordRelinker relinker)
{
    std::lock_guard lock(g_relinkerMutex);
    g_relinker = std::move(relinker);
}

void VeskProfessionalSuiteStore::configureLibraryOrganizer()
{
    // Submitted first, so it runs on the organizer's thread before any call.
    m_libraryOrganizer.submit({}, [](VeskLibraryOrganizer& organizer) {
        organizer.setRecordRelinker(&relinkRecords);
        organizer.setRecoveryHook([](const QString& organizationRoot) -> VeskStatus {
            VeskStatus outcome;
            for (const VeskOrganizationRunResult& run : VeskLibraryOrganizer::recoverUnfinishedRuns()) {
                QList<VeskOrganizationPathChange> changes;
                for (const VeskOrganizedFile& file : run.files)
                    if (file.moved)
                        changes.append(VeskOrganizationPathChange{file.source, file.destination});
                relinkRecords(changes);
                if (!run.error)
                    continue;
                // Only a run in this root that cannot be settled stops its
                // undo; another root's stays for the next start.
                if (VeskAtomicPersistence::parentDirectory(run.manifestPath) == organizationRoot)
                    outcome = *run.error;
                else
                    qWarning().noquote() << "An interrupted library organization could not be settled yet:"
                                         << run.error->message;
            }
            return outcome;
        });
    });
}

} // namespace vesk
