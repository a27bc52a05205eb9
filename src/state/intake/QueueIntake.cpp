// Queue intake: the gate every open request passes, the background scan it
// starts, and the main-thread half that puts each batch of the scan into
// the queue, decides about playback and releases the opens that waited.

#include "state/intake/QueueIntake.h"

#include "state/intake/MainThreadHandOff.h"
#include "state/intake/OpenRequestURLs.h"
#include "state/intake/QueueScan.h"
#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "core/VeskTaskContext.h"
#include "library/LibraryLimits.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

QString waitingStatus(const QString& lead, qsizetype count, const QString& tail)
{
    return lead + QString::number(count) + tail;
}

} // namespace

QueueIntake::QueueIntake(Host& host, PlaybackQueue& queue, MusicLibraryStore& library, Slots slots,
    QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_queue(queue)
    , m_library(library)
    , m_slots(slots)
{
}

void QueueIntake::setScanning(bool scanning, const QString& status)
{
    if (m_isScanning != scanning) {
        m_isScanning = scanning;
        Q_EMIT isScanningChanged();
    }
    if (m_scanStatus != status) {
        m_scanStatus = status;
        Q_EMIT scanStatusChanged();
    }
}

void QueueIntake::openURLs(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack, OpenOrigin origin)
{
    // What a watched folder told of is never cut off at the bound of one
    // open: the rest waits behind the first part.
    if (origin == OpenOrigin::watchedFolder && urls.size() > kMaxOpenURLs) {
        openURLs(urls.first(kMaxOpenURLs), replacingQueue, playFirstTrack, origin);
        openURLs(urls.sliced(kMaxOpenURLs), false, false, origin);
        return;
    }
    // A folder event must not undo what the user started; it waits instead.
    const bool waitsForQueueBuild = origin == OpenOrigin::watchedFolder
        && (m_slots.cueQueueBuild.isRunning() || m_slots.librarySelectionPreflight.isRunning());
    if (!waitsForQueueBuild) {
        m_slots.cueQueueBuild.cancel();
        m_slots.librarySelectionPreflight.cancel();
    }

    openCleanedURLs(
        uniqueStandardizedFileURLs(urls, kMaxOpenURLs), replacingQueue, playFirstTrack, waitsForQueueBuild, origin);
}

void QueueIntake::openCleanedURLs(const QList<QUrl>& cleaned, bool replacingQueue, bool playFirstTrack,
    bool waitsForQueueBuild, OpenOrigin origin)
{
    const bool fromWatchedFolder = origin == OpenOrigin::watchedFolder;
    if (cleaned.isEmpty()) {
        m_host.setErrorMessage(kNoValidPathMessage);
        // A launch whose documents were all refused still gets its saved
        // queue back; otherwise the next save would replace it.
        m_host.startDeferredMergeIfDue();
        return;
    }

    // A replacing request keeps its flag while it waits: it must not turn
    // into an append behind what was restored.
    if (m_host.isRestorePending()) {
        m_gate.afterRestore.add(cleaned, replacingQueue, playFirstTrack, fromWatchedFolder);
        setScanning(m_isScanning,
            waitingStatus(QStringLiteral("Restoring playlist\u2026 queued "), m_gate.afterRestore.size(),
                QStringLiteral(" item(s)\u2026")));
        return;
    }
    m_slots.restorePlaybackState.cancel();

    if ((m_isScanning && !replacingQueue) || waitsForQueueBuild) {
        m_gate.afterScan.add(cleaned, replacingQueue, playFirstTrack, fromWatchedFolder);
        setScanning(m_isScanning,
            waitingStatus(QStringLiteral("Scanning\u2026 queued "), m_gate.afterScan.size(),
                QStringLiteral(" more item(s)\u2026")));
        return;
    }
    startOpen(cleaned, replacingQueue, playFirstTrack, origin);
}

void QueueIntake::startOpen(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack, OpenOrigin origin)
{
    // What appears in a watched folder belongs to the user's queue: while a
    // station, an episode or a preview plays in its place, the files join
    // the queue it holds aside and it plays on. Any other open ends it.
    const PreviewQueueSnapshot* held =
        origin == OpenOrigin::watchedFolder && !replacingQueue ? m_host.queueHeldAside() : nullptr;
    if (!held)
        m_host.endTemporarySessions();
    const VeskOperationSlot::Ticket ticket = m_slots.open.start();
    m_openOrigin = origin;
    m_watchedFolderOpenURLs = origin == OpenOrigin::watchedFolder ? urls : QList<QUrl>();
    m_openMoversMark = m_host.watchedFolderMoversMark();
    m_openJoinsHeldQueue = held != nullptr;
    if (replacingQueue)
        m_gate.afterScan.clear();
    m_gate.openAppliedTrackCount = 0;
    setScanning(true, urls.size() == 1
            ? QStringLiteral("Opening\u2026")
            : waitingStatus(QStringLiteral("Opening "), urls.size(), QStringLiteral(" items\u2026")));

    if (m_queue.pathSnapshot().size() != m_queue.count())
        m_queue.rebuildPathSnapshot();
    QueueScan::Request request;
    request.urls = urls;
    if (held)
        request.alreadyQueuedPaths = QSet<QString>(held->trackPaths.cbegin(), held->trackPaths.cend());
    else if (!replacingQueue)
        request.alreadyQueuedPaths = QSet<QString>(m_queue.pathSnapshot().begin(), m_queue.pathSnapshot().end());
    request.playFirstTrack = playFirstTrack;
    request.filesTakenAsFound = origin == OpenOrigin::watchedFolder;

    // The scan waits for each batch to be applied on the main thread. The
    // hand-off also lets go when the open is cancelled, so the main thread
    // may wait for this task (at quit) without a deadlock.
    QPointer<QueueIntake> self(this);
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

void QueueIntake::addScannedTracks(OpenScanBatch batch, const QUuid& operationID, bool replacingQueue,
    bool playFirstTrack)
{
    if (!m_slots.open.isCurrent(operationID))
        return;
    // A mover that began while the scan read the folders may have moved
    // what it found, and had the file's record follow it: a record noted
    // now for the path the scan saw would stay behind where no file is, or
    // take the path the file's own record was to follow it to. What the
    // scan read from then on is not taken; its files and folders are read
    // again once the movers are done.
    if (m_openOrigin == OpenOrigin::watchedFolder && m_host.watchedFolderMoversWorkedSince(m_openMoversMark)) {
        reopenAfterMovers();
        return;
    }
    const qsizetype countBefore = m_gate.openAppliedTrackCount;
    if (m_openOrigin == OpenOrigin::watchedFolder)
        keepTracksNewToLibrary(batch.tracks, batch.trackPaths);

    // A session that ended meanwhile put the queue it held aside back: the
    // rest goes to the queue shown.
    PreviewQueueSnapshot* held = m_openJoinsHeldQueue ? m_host.queueHeldAside() : nullptr;
    m_openJoinsHeldQueue = held != nullptr;
    if (held) {
        if (batch.isFinal)
            refreshAvailability(*held, batch.alreadyQueuedPaths);
        if (!batch.tracks.isEmpty()) {
            QList<Track> prepared = withLibraryTitles(std::move(batch.tracks));
            const QList<Track> placed = placeSheetTracksOverImages(prepared, batch.trackPaths, held);
            held->tracks.append(prepared);
            held->trackPaths.append(batch.trackPaths);
            noteInLibrary(placed + prepared);
            m_gate.openAppliedTrackCount += placed.size() + prepared.size();
        }
    }
    const bool availabilityChanged = !held && batch.isFinal && refreshAvailability(batch.alreadyQueuedPaths);

    if (!held && countBefore == 0 && replacingQueue && !batch.tracks.isEmpty()) {
        // The player goes on with what it plays until the first new track.
        m_host.setTracksValue({});
        m_queue.setPathSnapshot({});
        m_host.setCurrentIndexValue(std::nullopt);
        m_host.resetCurrentArtwork();
        m_host.resetShuffleQueue();
        m_host.tracksDidChange(true, true);
    }

    if (!held && !batch.tracks.isEmpty()) {
        const bool queueWasEmpty = m_queue.isEmpty();
        QList<Track> prepared = withLibraryTitles(std::move(batch.tracks));
        const QList<Track> placed = placeSheetTracksOverImages(prepared, batch.trackPaths, nullptr);
        const qsizetype firstNewIndex = m_queue.count();
        m_queue.appendTracks(prepared, batch.trackPaths);
        m_host.announceTracksChanged();
        noteInLibrary(placed + prepared);
        m_gate.openAppliedTrackCount += placed.size() + prepared.size();
        m_host.tracksDidChange(true, true);
        if (countBefore == 0 && (playFirstTrack || queueWasEmpty))
            m_host.playTrack(firstNewIndex);
    }

    if (!batch.isFinal) {
        if (m_gate.openAppliedTrackCount > 0)
            setScanning(m_isScanning,
                waitingStatus(QStringLiteral("Added "), m_gate.openAppliedTrackCount,
                    QStringLiteral(" track(s)\u2026")));
        return;
    }
    m_slots.open.finish(operationID);
    finishOpen(batch, playFirstTrack, availabilityChanged);
}

void QueueIntake::reopenAfterMovers()
{
    // Cancelled, the scan lets go of the batch it waits with and ends.
    m_slots.open.cancel();
    const QList<QUrl> urls = std::exchange(m_watchedFolderOpenURLs, {});
    // Behind what the movers hold back, or opened at once when they are
    // done: either way it waits for the scanning flag to drop below.
    m_host.reopenWatchedFolderPathsAfterMovers(urls);
    // The batches taken before the mover began stay, as an open's do.
    if (m_gate.openAppliedTrackCount > 0 && !m_openJoinsHeldQueue) {
        m_host.resetShuffleQueue();
        m_host.refreshUpcomingTrackPreparation();
        m_host.schedulePlaybackStateSave(false);
    }
    setScanning(false, QString());
    releaseOpensWaitingForScan();
    m_host.startDeferredMergeIfDue();
}

bool QueueIntake::refreshAvailability(const QStringList& alreadyQueuedPaths)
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
    m_host.announceTracksChanged();
    m_host.tracksDidChange(false, true);
    if (reload)
        m_host.reloadAvailableCurrentTrack(*reload);
    return true;
}

void QueueIntake::refreshAvailability(PreviewQueueSnapshot& held, const QStringList& alreadyQueuedPaths)
{
    // Loaded as it comes back, the held current track needs no reload.
    const QSet<QString> found(alreadyQueuedPaths.begin(), alreadyQueuedPaths.end());
    for (Track& track : held.tracks)
        if (!track.isAvailable && found.contains(track.id))
            track.isAvailable = true;
}

void QueueIntake::keepTracksNewToLibrary(QList<Track>& tracks, QStringList& ids) const
{
    const LibraryTrackIndex& index = m_library.trackIndexByID();
    const qsizetype recordCount = m_library.tracks().size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const auto found = index.constFind(LibraryNormalization::canonicalID(tracks[i].id));
        if (found != index.constEnd() && *found >= 0 && *found < recordCount)
            continue;
        if (kept != i) {
            tracks[kept] = std::move(tracks[i]);
            ids[kept] = std::move(ids[i]);
        }
        ++kept;
    }
    tracks.resize(kept);
    ids.resize(kept);
}

QList<Track> QueueIntake::withLibraryTitles(QList<Track> tracks) const
{
    const LibraryTrackIndex& index = m_library.trackIndexByID();
    const LibraryRecordList& records = m_library.tracks();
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

QString QueueIntake::libraryFullMessage()
{
    return QStringLiteral("The library is full: it holds %1 tracks, the most it can keep. New tracks are queued "
                          "but not added to it.")
        .arg(QLocale(QLocale::English).toString(kMaxLibraryTracks));
}

void QueueIntake::noteInLibrary(const QList<Track>& tracks)
{
    // A library with room (records were removed) makes its next filling up
    // news again.
    if (m_library.tracks().size() < kMaxLibraryTracks)
        m_toldLibraryFull = false;
    QList<LibraryTrackSource> sources;
    sources.reserve(tracks.size());
    for (const Track& track : tracks)
        sources.append(libraryTrackSource(track));
    m_library.noteTracks(sources, m_host.favoriteTrackIDs(), m_openOrigin == OpenOrigin::watchedFolder);
    if (m_toldLibraryFull || m_library.tracks().size() < kMaxLibraryTracks)
        return;
    // The store drops new tracks at its bound without a word; a track of
    // this batch without a record is one it dropped. Only the batch is
    // looked at, never the whole library.
    const LibraryTrackIndex& index = m_library.trackIndexByID();
    const bool leftOut = std::any_of(sources.cbegin(), sources.cend(), [&](const LibraryTrackSource& source) {
        return index.constFind(LibraryNormalization::canonicalID(source.id)) == index.constEnd();
    });
    if (!leftOut)
        return;
    m_toldLibraryFull = true;
    m_host.setErrorMessage(libraryFullMessage());
}

QList<QUrl> QueueIntake::unfinishedWatchedFolderOpens() const
{
    QList<QUrl> urls = m_watchedFolderOpenURLs;
    for (const WaitingOpenList* waiting : {&m_gate.afterScan, &m_gate.afterRestore})
        urls += waiting->watchedFolderURLs();
    return urls;
}

void QueueIntake::finishOpen(const OpenScanBatch& batch, bool playFirstTrack, bool availabilityChanged)
{
    m_watchedFolderOpenURLs.clear();
    QString status;
    const bool added = m_gate.openAppliedTrackCount > 0;
    if (!added && batch.matchedPaths.isEmpty()) {
        if (m_openOrigin != OpenOrigin::watchedFolder)
            m_host.setErrorMessage(kNoCompatibleAudioMessage);
    } else if (!added) {
        if (playFirstTrack) {
            if (const std::optional<qsizetype> index = m_queue.firstTrackIndex(batch.matchedPaths))
                m_host.playTrack(*index);
        }
        // Left standing after the open so that the user sees why nothing
        // came; a watched folder's open (a queued file rewritten or moved
        // back in place) was asked by no one and says nothing.
        if (m_openOrigin != OpenOrigin::watchedFolder)
            status = kAlreadyQueuedMessage;
    }
    // Tracks added to a queue held aside wait for it to come back, with a
    // new shuffle cycle, and to be saved then.
    if ((added && !m_openJoinsHeldQueue) || availabilityChanged) {
        m_host.resetShuffleQueue();
        m_host.refreshUpcomingTrackPreparation();
        m_host.schedulePlaybackStateSave(false);
    }
    setScanning(false, status);
    releaseOpensWaitingForScan();
    m_host.startDeferredMergeIfDue();
}

void QueueIntake::finishScanningOperation()
{
    setScanning(false, QString());
    releaseOpensWaitingForScan();
}

void QueueIntake::releaseOpensWaitingForScan()
{
    releaseWaitingOpens(m_gate.afterScan);
}

void QueueIntake::releaseOpensWaitingForRestore()
{
    releaseWaitingOpens(m_gate.afterRestore);
}

void QueueIntake::dropWaitingOpens()
{
    m_gate.afterScan.clear();
    m_gate.afterRestore.clear();
}

void QueueIntake::dropOpensWaitingForRestore()
{
    m_gate.afterRestore.clear();
}

void QueueIntake::releaseWaitingOpens(WaitingOpenList& list)
{
    // Emptied before the request goes through the gate, so a request that
    // has to wait again is queued afresh.
    std::optional<WaitingOpenList::Release> release = list.take();
    if (!release)
        return;
    if (!release->urls.isEmpty())
        openURLs(release->urls, release->replacingQueue, release->playFirstTrack);
    // What only watched folders told of is opened as theirs (it adds no file
    // the library knows), behind the request.
    if (!release->watchedFolderURLs.isEmpty())
        openURLs(release->watchedFolderURLs, false, false, OpenOrigin::watchedFolder);
}

} // namespace vesk

#include "moc_QueueIntake.cpp"
