#include "SuiteServiceRegistry.h"

#include "conversion/VeskFFmpegExecutable.h"
#include "core/VeskAtomicPersistence.h"
#include "tags/VeskProviderArtworkSource.h"

#include <QDebug>

#include <mutex>

namespace vesk {

namespace {

QStringList foundExecutable(const std::optional<QString>& path)
{
    return path ? QStringList{*path} : QStringList{};
}

} // namespace

struct SuiteServiceRegistry::RelinkerSlot {
    std::mutex mutex;
    VeskLibraryOrganizer::RecordRelinker relinker;

    qint64 relink(const QList<VeskOrganizationPathChange>& changes)
    {
        VeskLibraryOrganizer::RecordRelinker current;
        {
            std::lock_guard lock(mutex);
            current = relinker;
        }
        // Without the application's state there are no records to follow.
        return current && !changes.isEmpty() ? current(changes) : 0;
    }
};

SuiteServiceRegistry::SuiteServiceRegistry(Dependencies dependencies)
    : m_ffmpegPath(findFFmpegExecutable(dependencies.ffmpegCandidates))
    , m_relinker(std::make_shared<RelinkerSlot>())
    , m_externalDecoder(foundExecutable(m_ffmpegPath))
{
    std::unique_ptr<VeskArtworkSource> artworkSource = dependencies.makeArtworkSource
        ? dependencies.makeArtworkSource()
        : std::make_unique<VeskProviderArtworkSource>();
    m_artworkSource = artworkSource.get();
    m_artworkService = std::make_unique<VeskSerialService<VeskArtworkBatchService>>(std::move(artworkSource));
    configureLibraryOrganizer();
}

SuiteServiceRegistry::~SuiteServiceRegistry() = default;

void SuiteServiceRegistry::setOrganizerRecordRelinker(VeskLibraryOrganizer::RecordRelinker relinker)
{
    std::lock_guard lock(m_relinker->mutex);
    m_relinker->relinker = std::move(relinker);
}

void SuiteServiceRegistry::cancelNetworkTransfers()
{
    m_artworkSource->cancelNetworkTransfers();
}

void SuiteServiceRegistry::configureLibraryOrganizer()
{
    // Submitted first, so it runs on the organizer's thread before any call.
    std::shared_ptr<RelinkerSlot> slot = m_relinker;
    m_libraryOrganizer.submit({}, [slot](VeskLibraryOrganizer& organizer) {
        organizer.setRecordRelinker(
            [slot](const QList<VeskOrganizationPathChange>& changes) { return slot->relink(changes); });
        organizer.setRecoveryHook([slot](const QString& organizationRoot) -> VeskStatus {
            VeskStatus outcome;
            for (const VeskOrganizationRunResult& run : VeskLibraryOrganizer::recoverUnfinishedRuns()) {
                QList<VeskOrganizationPathChange> changes;
                for (const VeskOrganizedFile& file : run.files)
                    if (file.moved)
                        changes.append(VeskOrganizationPathChange{file.source, file.destination});
                slot->relink(changes);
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
