// Queue intake: the gate every open request passes, the background scan it
// starts, and the main-thread half that puts each batch of the scan into
// the queue, decides about playback and releases the opens that waited.

#include "state/appstate/AppState.h"

#include "state/intake/MainThreadHandOff.h"
#include "state/intake/OpenRequestURLs.h"
#include "state/intake/QueueScan.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "core/VeskTaskContext.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

QString waitingStatus(const QString& lead, qsizetype count, const QString& tail)
{
    return lead + QString::number(count) + tail;
}

} // namespace

void AppState::openURLs(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack, OpenOrigin origin)
{
    // A folder event must not undo what the user started; it waits instead.
    const bool waitsForQueueBuild = origin == OpenOrigin::watchedFolder
        && (m_operations.cueQueueBuild.isRunning() || m_operations.librarySelectionPreflight.isRunning());
    if (!waitsForQueueBuild) {
        m_operations.cueQueueBuild.cancel();
        m_operations.librarySelectionPreflight.cancel();
    }

    const QList<QUrl> cleaned = uniqueStandardizedFileURLs(urls, kMaxOpenURLs);
    if (cleaned.isEmpty()) {
        setErrorMessage(kNoValidPathMessage);
        // A launch whose documents were all refused still gets its saved
        // queue back; otherwise the next save would replace it.
        startDeferredMergeIfDue();
        return;
    }

    // A replacing request keeps its flag while it waits: it must not turn
    // into an append behind what was restored.
    if (isRestorePending()) {
        m_intake.afterRestore.add(cleaned, replacingQueue, playFirstTrack);
        setScanning(m_isScanning,
            waitingStatus(QStringLiteral("Restoring playlist\u2026 queued "), m_intake.afterRestore.size(),
                QStringLiteral(" item(s)\u2026")));
        return;
    }
    m_operations.restorePlaybackState.cancel();

    if ((m_isScanning && !replacingQueue) || waitsForQueueBuild) {
        m_intake.afterScan.add(cleaned, replacingQueue, playFirstTrack);
        setScanning(m_isScanning,
            waitingStatus(QStringLiteral("Scanning\u2026 queued "), m_intake.afterScan.size(),
                QStringLiteral(" more item(s)\u2026")));
        return;
    }
    startOpen(cleaned, replacingQueue, playFirstTrack);
}

void AppState::endTemporarySessionsForOpen()
{
    endTemporarySessions();
}

void AppState::startOpen(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack)
{
    endTemporarySessionsForOpen();
    const VeskOperationSlot::Ticket ticket = m_operations.open.start();
    if (replacingQueue)
        m_intake.afterScan.clear();
    m_intake.openAppliedTrackCount = 0;
    setScanning(true, urls.size() == 1
            ? QStringLiteral("Opening\u2026")
            : waitingStatus(QStringLiteral("Opening "), urls.size(), QStringLiteral(" items\u2026")));

    if (m_queue.pathSnapshot().size() != m_queue.count())
        rebuildPlaylistPathSnapshot();
    QueueScan::Request request;
    request.urls = urls;
    if (!replacingQueue)
        request.alreadyQueuedPaths = QSet<QString>(m_queue.pathSnapshot().begin(), m_queue.pathSnapshot().end());
    request.playFirstTrack = playFirstTrack;

    // The scan waits for each batch to be applied on the main thread. The
    // hand-off also lets go when the open is cancelled, so the main thread
    // may wait for this task (at quit) without a deadlock.
    QPointer<AppState> self(this);
    const QUuid id = ticket.id;
    const std::stop_token stop = ticket.stopToken;
    QThreadPool::globalInstance()->start([self, id, stop, request = std::move(request), replacingQueue, playFirstTrack] {
        VeskTaskContext::Scope scope(stop);
        QueueScan::scanTracks(request, [&](OpenScanBatch batch) {
            runOnThreadOfAndWait(QCoreApplication::instance(),
                [self, id, batch = std::move(batch), replacingQueue, playFirstTrack]() mutable {
                    if (self)
                        self->addScannedTracks(std::move(batch), id, replacingQueue, playFirstTrack);
                },
                stop);
        });
    });
}

void AppState::addScannedTracks(OpenScanBatch batch, const QUuid& operationID, bool replacingQueue,
    bool playFirstTrack)
{
    if (!m_operations.open.isCurrent(operationID))
        return;
    const qsizetype countBefore = m_intake.openAppliedTrackCount;

    const bool availabilityChanged = batch.isFinal && refreshAvailability(batch.alreadyQueuedPaths);

    if (countBefore == 0 && replacingQueue && !batch.tracks.isEmpty()) {
        // The player goes on with what it plays until the first new track.
        setTracksValue({});
        m_queue.setPathSnapshot({});
        setCurrentIndexValue(std::nullopt);
        resetCurrentArtwork();
        resetShuffleQueue();
        tracksDidChange(true, true);
    }

    if (!batch.tracks.isEmpty()) {
        const qsizetype firstNewIndex = m_queue.count();
        const bool queueWasEmpty = m_queue.isEmpty();
        const QList<Track> prepared = withLibraryTitles(std::move(batch.tracks));
        m_queue.appendTracks(prepared, batch.trackPaths);
        Q_EMIT tracksChanged();
        noteInLibrary(prepared);
        m_intake.openAppliedTrackCount += prepared.size();
        tracksDidChange(true, true);
        if (countBefore == 0 && (playFirstTrack || queueWasEmpty))
            playTrack(firstNewIndex);
    }

    if (!batch.isFinal) {
        if (m_intake.openAppliedTrackCount > 0)
            setScanning(m_isScanning,
                waitingStatus(QStringLiteral("Added "), m_intake.openAppliedTrackCount,
                    QStringLiteral(" track(s)\u2026")));
        return;
    }
    m_operations.open.finish(operationID);
    finishOpen(batch, playFirstTrack, availabilityChanged);
}

bool AppState::refreshAvailability(const QStringList& alreadyQueuedPaths)
{
    if (alreadyQueuedPaths.isEmpty())
        return false;
    const QSet<QString> found(alreadyQueuedPaths.begin(), alreadyQueuedPaths.end());
    std::optional<Track> reload;
    bool changed = false;
    const qsizetype count = m_queue.count();
    for (qsizetype index = 0; index < count; ++index) {
        const Track& track = m_queue.tracks()[index];
        if (track.isAvailable || !found.contains(track.id))
            continue;
        Track available = track;
        available.isAvailable = true;
        m_queue.replaceTrack(index, available);
        changed = true;
        if (m_queue.currentIndex() == index)
            reload = available;
    }
    if (!changed)
        return false;
    Q_EMIT tracksChanged();
    tracksDidChange(false, true);
    if (reload) {
        // The file is back: load it where it was, without starting it.
        const std::optional<LibraryTrackRecord> record = m_library->record(reload->id);
        loadCurrentTrack(*reload, false, reload->segmentStart.value_or(0) + m_progress, trackVolume(record));
        refreshCurrentArtwork(*reload);
    }
    return true;
}

QList<Track> AppState::withLibraryTitles(QList<Track> tracks) const
{
    const LibraryTrackIndex& index = m_library->trackIndexByID();
    const QList<LibraryTrackRecord>& records = m_library->tracks();
    for (Track& track : tracks) {
        const auto found = index.constFind(LibraryNormalization::canonicalID(track.id));
        if (found == index.constEnd() || *found < 0 || *found >= records.size())
            continue;
        const QString& title = records[*found].title;
        if (title != track.title)
            track = track.renamed(title);
    }
    return tracks;
}

void AppState::noteInLibrary(const QList<Track>& tracks)
{
    QList<LibraryTrackSource> sources;
    sources.reserve(tracks.size());
    for (const Track& track : tracks)
        sources.append(libraryTrackSource(track));
    m_library->noteTracks(sources, m_favoriteTrackIDs);
}

void AppState::finishOpen(const OpenScanBatch& batch, bool playFirstTrack, bool availabilityChanged)
{
    QString status;
    const bool added = m_intake.openAppliedTrackCount > 0;
    if (!added && batch.matchedPaths.isEmpty()) {
        setErrorMessage(kNoCompatibleAudioMessage);
    } else if (!added) {
        if (playFirstTrack) {
            if (const std::optional<qsizetype> index = firstTrackIndex(batch.matchedPaths))
                playTrack(*index);
        }
        // Left standing after the open so that the user sees why nothing came.
        status = kAlreadyQueuedMessage;
    }
    if (added || availabilityChanged) {
        resetShuffleQueue();
        refreshUpcomingTrackPreparation();
        schedulePlaybackStateSave(false);
    }
    setScanning(false, status);
    releaseOpensWaitingForScan();
    startDeferredMergeIfDue();
}

void AppState::finishScanningOperation()
{
    setScanning(false, QString());
    releaseOpensWaitingForScan();
}

void AppState::releaseOpensWaitingForScan()
{
    releaseWaitingOpens(m_intake.afterScan);
}

void AppState::releaseOpensWaitingForRestore()
{
    releaseWaitingOpens(m_intake.afterRestore);
}

void AppState::releaseWaitingOpens(WaitingOpenList& list)
{
    // Emptied before the request goes through the gate, so a request that
    // has to wait again is queued afresh.
    if (std::optional<WaitingOpenList::Release> release = list.take())
        openURLs(release->urls, release->replacingQueue, release->playFirstTrack);
}

} // namespace vesk
