// Library records chosen in the library's windows, into the queue. The
// selection is looked at in the background: plain records are checked on
// disk there and then opened through the intake gate like files; CUE
// segment records become tracks directly, since the gate knows only files,
// and are applied here under the open's own id.

#include "state/intake/QueueIntake.h"

#include "state/intake/LibrarySelectionTracks.h"

#include "state/queue/PlaybackQueue.h"

#include "core/VeskTaskContext.h"
#include "core/VeskTaskRunner.h"
#include "library/MusicLibraryStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <numeric>

namespace vesk {

// Checks the chosen records in the background and then takes one of two ways. Plain files go on to
// openCleanedURLs; a selection with CUE segments goes to openLibrarySegments, which takes the open
// slot, raises the scanning flag, builds the tracks on a pool thread and posts them to
// applyLibrarySelectionTracks on the main thread. The ticket's id links those last two steps. A
// CUE queue build is cancelled at once, even when no records are given.
QUuid QueueIntake::openLibrarySelection(LibraryTrackRecordView records, bool replacingQueue, bool playFirstTrack)
{
    m_slots.cueQueueBuild.cancel();
    if (records.isEmpty())
        return {};

    QPointer<QueueIntake> self(this);
    return runInBackground(this, m_slots.librarySelectionPreflight,
        [records = std::move(records)](std::stop_token) { return LibrarySelectionTracks::checked(records); },
        [self, replacingQueue, playFirstTrack](LibrarySelectionTracks::Selection selection) {
            if (!self || self->m_host.didPrepareForTermination())
                return;
            if (selection.hasSegments) {
                self->openLibrarySegments(std::move(selection.records), replacingQueue, playFirstTrack);
            } else if (selection.urls.isEmpty()) {
                self->m_host.setErrorMessage(kSelectionUnavailableMessage);
                self->releaseOpensWaitingForScan();
            } else {
                // Cancelled again, because a CUE build may have started while the records were
                // being checked.
                self->m_slots.cueQueueBuild.cancel();
                self->openCleanedURLs(selection.urls, replacingQueue, playFirstTrack, false);
            }
        });
}

QUuid QueueIntake::openLibrarySelection(
    const QList<LibraryTrackRecord>& records, bool replacingQueue, bool playFirstTrack)
{
    // The view takes a list and positions in it; three records give 0, 1, 2, which is the whole
    // list in its own order.
    QList<qint64> positions(records.size());
    std::iota(positions.begin(), positions.end(), qint64(0));
    return openLibrarySelection(
        LibraryTrackRecordView(LibraryRecordList(records), std::move(positions)), replacingQueue, playFirstTrack);
}

void QueueIntake::stopLibrarySelection(const QUuid& id)
{
    if (m_slots.librarySelectionPreflight.isCurrent(id))
        m_slots.librarySelectionPreflight.cancel();
}

void QueueIntake::openLibrarySegments(QList<LibraryTrackRecord> records, bool replacingQueue, bool playFirstTrack)
{
    // Unlike files, segments cannot wait in the gate, so a busy intake turns the selection down
    // with a message.
    if (m_isScanning || m_host.isRestorePending()) {
        m_host.setErrorMessage(kSelectionWaitMessage);
        return;
    }
    m_gate.openAppliedTrackCount = 0;
    // Stays empty unless the chosen segments need their neighbours' starts; the library is read
    // here, before the work moves to the pool thread.
    LibraryRecordList allRecords;
    if (LibrarySelectionTracks::needsNeighbourStarts(records))
        allRecords = m_library.tracks();
    // The result is taken by the apply step itself, which checks the id and
    // finishes the slot.
    const VeskOperationSlot::Ticket ticket = m_slots.open.start();
    setScanning(true, QStringLiteral("Opening library selection\u2026"));
    QPointer<QueueIntake> self(this);
    QThreadPool::globalInstance()->start(
        [self, ticket, records = std::move(records), allRecords = std::move(allRecords), replacingQueue,
            playFirstTrack] {
            VeskTaskContext::Scope scope(ticket.stopToken);
            QList<Track> tracks = LibrarySelectionTracks::tracks(records, allRecords);
            // A stopped build posts nothing, so the apply step does not run and the scanning flag
            // is not cleared from here.
            if (ticket.stopToken.stop_requested())
                return;
            // Posted to the application object, since the intake may be gone by now; the pointer
            // is tested once back on the main thread.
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
    // A stop can still come after the worker's last check. The flag may then belong to a newer
    // open, so it is left untouched.
    if (!m_slots.open.isCurrent(operationID))
        return;
    m_slots.open.finish(operationID);
    setScanning(false, QString());

    if (tracks.isEmpty()) {
        m_host.setErrorMessage(kSelectionUnavailableMessage);
    } else {
        m_host.endTemporarySessions();
        // No noteInLibrary here, in contrast to enqueuePreparedTracks: these tracks were made from
        // library records.
        const std::optional<qsizetype> toPlay = putTracksInQueue(tracks, replacingQueue);
        m_host.tracksDidChange(true, true);
        m_host.refreshUpcomingTrackPreparation();
        m_host.schedulePlaybackStateSave(false);
        if (playFirstTrack && toPlay && m_queue.isValidIndex(*toPlay))
            m_host.playTrack(*toPlay);
    }
    // Released only after the queue has changed, and also when no track could be built, so waiting
    // opens are not held up by an empty result.
    releaseOpensWaitingForScan();
    m_host.startDeferredMergeIfDue();
}

} // namespace vesk
