// Library records chosen in the library's windows, into the queue. Plain
// records are checked on disk in the background and then opened through the
// intake gate like files; CUE segment records become tracks directly, since
// the gate knows only files, and are applied here under the open's own id.

#include "state/intake/QueueIntake.h"

#include "state/intake/LibrarySelectionTracks.h"

#include "state/queue/PlaybackQueue.h"

#include "core/VeskTaskContext.h"
#include "core/VeskTaskRunner.h"
#include "library/MusicLibraryStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace vesk {

void QueueIntake::openLibrarySelection(QList<LibraryTrackRecord> records, bool replacingQueue, bool playFirstTrack)
{
    m_slots.cueQueueBuild.cancel();
    if (records.size() > LibrarySelectionTracks::kMaxSelectedRecords)
        records.resize(LibrarySelectionTracks::kMaxSelectedRecords);
    if (records.isEmpty())
        return;

    QPointer<QueueIntake> self(this);
    if (std::none_of(records.begin(), records.end(), LibrarySelectionTracks::isVirtualRecord)) {
        runInBackground(this, m_slots.librarySelectionPreflight,
            [records](std::stop_token) { return LibrarySelectionTracks::availableURLs(records); },
            [self, replacingQueue, playFirstTrack](QList<QUrl> urls) {
                if (!self || self->m_host.didPrepareForTermination())
                    return;
                if (urls.isEmpty()) {
                    self->m_host.setErrorMessage(kSelectionUnavailableMessage);
                    self->releaseOpensWaitingForScan();
                } else {
                    self->openURLs(urls, replacingQueue, playFirstTrack);
                }
            });
        return;
    }

    if (m_isScanning || m_host.isRestorePending()) {
        m_host.setErrorMessage(kSelectionWaitMessage);
        return;
    }
    m_slots.librarySelectionPreflight.cancel();
    m_gate.openAppliedTrackCount = 0;
    QList<LibraryTrackRecord> allRecords;
    if (LibrarySelectionTracks::needsNeighbourStarts(records))
        allRecords = m_library.tracks();
    // The result is taken by the apply step itself, which checks the id and
    // finishes the slot.
    const VeskOperationSlot::Ticket ticket = m_slots.open.start();
    setScanning(true, QStringLiteral("Opening library selection\u2026"));
    QThreadPool::globalInstance()->start(
        [self, ticket, records = std::move(records), allRecords = std::move(allRecords), replacingQueue,
            playFirstTrack] {
            VeskTaskContext::Scope scope(ticket.stopToken);
            QList<Track> tracks = LibrarySelectionTracks::tracks(records, allRecords);
            if (ticket.stopToken.stop_requested())
                return;
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                [self, id = ticket.id, tracks = std::move(tracks), replacingQueue, playFirstTrack]() mutable {
                    if (self)
                        self->applyLibrarySelectionTracks(std::move(tracks), id, replacingQueue, playFirstTrack);
                },
                Qt::QueuedConnection);
        });
}

void QueueIntake::applyLibrarySelectionTracks(QList<Track> tracks, const QUuid& operationID, bool replacingQueue,
    bool playFirstTrack)
{
    if (!m_slots.open.isCurrent(operationID))
        return;
    m_slots.open.finish(operationID);
    setScanning(false, QString());

    if (tracks.isEmpty()) {
        m_host.setErrorMessage(kSelectionUnavailableMessage);
    } else {
        m_host.endTemporarySessions();
        const std::optional<qsizetype> toPlay = putTracksInQueue(tracks, replacingQueue);
        m_host.tracksDidChange(true, true);
        m_host.refreshUpcomingTrackPreparation();
        m_host.schedulePlaybackStateSave(false);
        if (playFirstTrack && toPlay && m_queue.isValidIndex(*toPlay))
            m_host.playTrack(*toPlay);
    }
    releaseOpensWaitingForScan();
    m_host.startDeferredMergeIfDue();
}

} // namespace vesk
