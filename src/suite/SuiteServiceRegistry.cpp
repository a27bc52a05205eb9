/*
 * Builds the suite's services and connects the library organizer to the application's record
 * keeping. The organizer receives its callbacks once, during construction, and they look into a
 * shared, locked slot on each call. The application can therefore fill or replace the slot later
 * without going through the organizer's queue.
 */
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

// Each method copies its function under the lock and calls the copy after releasing it, so a long
// call does not block a replacement. A call already under way finishes with the old function,
// whose captures must stay valid until then.
struct SuiteServiceRegistry::RelinkerSlot {
    std::mutex mutex;
    VeskLibraryOrganizer::RecordRelinker relinker;
    VeskLibraryOrganizer::MoveHold hold;
    VeskLibraryOrganizer::RecordRemover remover;

    std::shared_ptr<VeskMoveHold> holdMoves()
    {
        VeskLibraryOrganizer::MoveHold current;
        {
            std::lock_guard lock(mutex);
            current = hold;
        }
        return current ? current() : nullptr;
    }

    VeskRelinkOutcome relink(const QList<VeskOrganizationPathChange>& changes)
    {
        VeskLibraryOrganizer::RecordRelinker current;
        {
            std::lock_guard lock(mutex);
            current = relinker;
        }
        // With nothing to move, the missing relinker does not matter and no unsaved outcome is
        // reported.
        if (changes.isEmpty())
            return {};
        // Without the application's state (not attached yet, or closing)
        // the records cannot follow now: they are not saved, so the moves
        // stay noted for the next start.
        return current ? current(changes) : VeskRelinkOutcome(0, false);
    }

    void remove(const QStringList& paths)
    {
        VeskLibraryOrganizer::RecordRemover current;
        {
            std::lock_guard lock(mutex);
            current = remover;
        }
        if (current)
            current(paths);
    }
};

// Members are initialised in declaration order: m_ffmpegPath has to stay declared before
// m_externalDecoder, which is built from it.
SuiteServiceRegistry::SuiteServiceRegistry(Dependencies dependencies)
    : m_ffmpegPath(findFFmpegExecutable(dependencies.ffmpegCandidates))
    , m_relinker(std::make_shared<RelinkerSlot>())
    , m_externalDecoder(foundExecutable(m_ffmpegPath))
{
    std::unique_ptr<VeskArtworkSource> artworkSource = dependencies.makeArtworkSource
        ? dependencies.makeArtworkSource()
        : std::make_unique<VeskProviderArtworkSource>();
    // Taken before the move below, which leaves the local pointer null.
    m_artworkSource = artworkSource.get();
    m_artworkService = std::make_unique<VeskSerialService<VeskArtworkBatchService>>(std::move(artworkSource));
    configureLibraryOrganizer();
}

SuiteServiceRegistry::~SuiteServiceRegistry() = default;

void SuiteServiceRegistry::setOrganizerRecordRelinker(VeskLibraryOrganizer::RecordRelinker relinker,
    VeskLibraryOrganizer::MoveHold hold, VeskLibraryOrganizer::RecordRemover remover)
{
    // Leaving out the hold or the remover clears the earlier one, since their defaults are empty.
    std::lock_guard lock(m_relinker->mutex);
    m_relinker->relinker = std::move(relinker);
    m_relinker->hold = std::move(hold);
    m_relinker->remover = std::move(remover);
}

void SuiteServiceRegistry::cancelNetworkTransfers()
{
    // Called directly, not submitted: on the serial queue it would wait behind the very download
    // it should end.
    m_artworkSource->cancelNetworkTransfers();
}

void SuiteServiceRegistry::configureLibraryOrganizer()
{
    // Submitted first, so it runs on the organizer's thread before any call.
    std::shared_ptr<RelinkerSlot> slot = m_relinker;
    // The empty stop token means this setup cannot be cancelled. The lambdas hold the slot itself,
    // not the registry.
    m_libraryOrganizer.submit({}, [slot](VeskLibraryOrganizer& organizer) {
        const VeskLibraryOrganizer::RecordRelinker relinker
            = [slot](const QList<VeskOrganizationPathChange>& changes) { return slot->relink(changes); };
        organizer.setRecordRelinker(relinker);
        organizer.setMoveHold([slot] { return slot->holdMoves(); });
        organizer.setRecordRemover([slot](const QStringList& paths) { slot->remove(paths); });
        organizer.setRecoveryHook([relinker](const QString& organizationRoot) -> VeskStatus {
            VeskStatus outcome;
            for (const VeskOrganizationRunResult& run : VeskLibraryOrganizer::recoverUnfinishedRuns()) {
                // This precedes the error check, so the moves of a run that could not be settled
                // are passed on too.
                VeskLibraryOrganizer::followMovedFiles(run, relinker);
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
