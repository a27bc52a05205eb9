// Relinking: missing queued tracks are pointed at files of the same name
// found under a folder the user chose, together with everything that refers
// to them by id.

#include "state/queue/TrackRelinking.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "core/VeskOperationSlot.h"
#include "core/VeskPaths.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace vesk {

TrackRelinking::TrackRelinking(Host& host, PlaybackQueue& queue, MusicLibraryStore& library, VeskOperationSlot& relinkSlot,
    FileMoveJournal& journal)
    : m_host(host)
    , m_queue(queue)
    , m_library(library)
    , m_relinkSlot(relinkSlot)
    , m_journal(journal)
{
}

std::optional<MissingTrackRelinkRequest> TrackRelinking::makeRelinkRequest(qsizetype index) const
{
    const Track& track = m_queue.tracks()[index];
    if (track.isAvailable)
        return std::nullopt;
    return MissingTrackRelink::request(index, track.url);
}

QList<MissingTrackRelinkRequest> TrackRelinking::missingTrackRelinkRequests() const
{
    QList<MissingTrackRelinkRequest> requests;
    for (qsizetype index = 0; index < m_queue.count(); ++index)
        if (std::optional<MissingTrackRelinkRequest> request = makeRelinkRequest(index))
            requests.append(std::move(*request));
    return requests;
}

namespace {

bool holdsNothingOfTheUser(const LibraryTrackRecord& record, const QSet<QString>& inPlaylists)
{
    return !record.virtualSegmentStart && record.holdsOnlyWhatNotingGave()
        && !inPlaylists.contains(LibraryNormalization::canonicalID(record.id));
}

} // namespace

// The paths whose every record holds nothing of the user's, over a copy of
// the records: for a pool thread.
QSet<QString> TrackRelinking::pathsGivingWayIn(const LibraryRecordList& records, const QSet<QString>& inPlaylists, const QString& current)
{
    QSet<QString> blank;
    QSet<QString> held;
    for (const LibraryTrackRecord& record : records) {
        if (holdsNothingOfTheUser(record, inPlaylists))
            blank.insert(record.path);
        else
            held.insert(record.path);
    }
    blank.subtract(held);
    blank.remove(current);
    return blank;
}

QString TrackRelinking::currentTrackPath() const
{
    const std::optional<Track> current = m_queue.currentTrack();
    return current && current->url.isLocalFile() ? VeskPaths::path(current->url) : QString();
}

bool TrackRelinking::GivingWay::operator()(const QString& path)
{
    if (const auto known = m_answers.constFind(path); known != m_answers.cend())
        return *known;
    bool blank = path != m_current;
    const QList<qsizetype> positions = m_library.positionsAtPath(path);
    // Records are kept by their own spelling: the index finds every
    // spelling of the path, as a set of paths would not.
    bool any = false;
    for (const qsizetype position : positions) {
        const LibraryTrackRecord& record = m_library.tracks()[position];
        if (record.path != path)
            continue;
        any = true;
        if (!m_inPlaylists)
            m_inPlaylists = m_library.manualPlaylistMemberKeys();
        if (!holdsNothingOfTheUser(record, *m_inPlaylists))
            blank = false;
    }
    blank = blank && any;
    m_answers.insert(path, blank);
    return blank;
}

void TrackRelinking::relinkMissingFiles(const QUrl& folder)
{
    const QUrl standardized = VeskPaths::standardizedFileURL(folder);
    const QString folderPath = VeskPaths::path(standardized);
    const QFileInfo info(folderPath);
    if (!standardized.isLocalFile() || folderPath.isEmpty() || !info.exists() || !info.isDir()) {
        m_host.setErrorMessage(kRelinkInvalidFolderMessage);
        return;
    }
    QList<MissingTrackRelinkRequest> requests = missingTrackRelinkRequests();
    if (requests.isEmpty()) {
        m_host.setErrorMessage(kRelinkNothingMissingMessage);
        return;
    }
    const VeskOperationSlot::Ticket ticket = m_relinkSlot.start();
    const qsizetype count = requests.size();
    m_host.setScanning(true, QStringLiteral("Relinking ") + QString::number(count) + QStringLiteral(" missing track")
            + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("..."));

    // Neither a queued track's file nor another library record's file may
    // be taken: the record there would be overwritten and this one lost.
    // A record that holds nothing of the user's may give way. Which do is
    // worked out on the pool, over a copy of the records (shared, not
    // copied), as it looks at every one.
    QStringList availableQueued;
    for (const Track& track : m_queue.tracks())
        if (track.isAvailable)
            availableQueued.append(VeskPaths::path(track.url));

    QPointer<TrackRelinking> self(this);
    QThreadPool::globalInstance()->start([self, ticket, folderPath, requests = std::move(requests),
                                             availableQueued = std::move(availableQueued),
                                             records = m_library.tracks(), playlists = m_library.playlists(),
                                             current = currentTrackPath()]() mutable {
        const QSet<QString> givingWay
            = pathsGivingWayIn(records, MusicLibraryStore::manualPlaylistMemberKeys(playlists), current);
        QSet<QString> excluded;
        for (const QString& path : std::as_const(availableQueued))
            if (!givingWay.contains(path))
                excluded.insert(path);
        QSet<QString> requested;
        for (const MissingTrackRelinkRequest& request : std::as_const(requests))
            requested.insert(LibraryNormalization::canonicalID(request.originalPath));
        for (const LibraryTrackRecord& record : records)
            if (!requested.contains(LibraryNormalization::canonicalID(record.path)) && !givingWay.contains(record.path))
                excluded.insert(record.path);
        records = {};
        qsizetype unmatchedForTaken = 0;
        QList<RelinkedTrack> results = MissingTrackRelink::matchMissingTracks(
            folderPath, std::move(requests), std::move(excluded), ticket.stopToken, &unmatchedForTaken);
        if (ticket.stopToken.stop_requested())
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [self, id = ticket.id, results = std::move(results), unmatchedForTaken] {
                if (self)
                    self->applyRelinkedTracks(results, unmatchedForTaken, id);
            },
            Qt::QueuedConnection);
    });
}

void TrackRelinking::applyRelinkedTracks(const QList<RelinkedTrack>& results, qsizetype unmatchedForTaken,
    const QUuid& operationID)
{
    if (!m_relinkSlot.isCurrent(operationID))
        return;
    m_relinkSlot.finish(operationID);

    auto finish = [this] { m_host.finishScanningOperation(); };
    if (results.isEmpty()) {
        // Files of the names were there, but each was another's.
        m_host.setErrorMessage(unmatchedForTaken > 0 ? kRelinkUnsafeMessage : kRelinkNoMatchMessage);
        finish();
        return;
    }

    // Looked at again: the queue and the library may have changed while the
    // folder was searched.
    GivingWay givingWay(m_library, currentTrackPath());
    QSet<QString> availablePaths;
    for (const Track& track : m_queue.tracks())
        if (track.isAvailable && !givingWay(VeskPaths::path(track.url)))
            availablePaths.insert(VeskPaths::path(track.url));
    QHash<QString, QString> claims;

    // First which matches may be taken, then the entries giving way go, then
    // the tracks are relinked: taking an entry out after would drop the
    // relinked track's favourite mark and Up Next places, which share its id.
    QList<RelinkedTrack> ordered = results;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const RelinkedTrack& a, const RelinkedTrack& b) { return a.index < b.index; });
    QList<RelinkedTrack> accepted;
    QSet<QString> takenFromBlank;
    for (const RelinkedTrack& result : std::as_const(ordered)) {
        const QString newPath = VeskPaths::path(result.url);
        const bool sharedClaim = claims.value(newPath) == result.originalPath && claims.contains(newPath);
        const bool unchangedPlace = newPath == result.originalPath;
        if (!m_queue.isValidIndex(result.index))
            continue;
        const Track& old = m_queue.tracks()[result.index];
        if (old.isAvailable || VeskPaths::path(old.url) != result.originalPath)
            continue;
        if (!sharedClaim && !unchangedPlace && availablePaths.contains(newPath))
            continue;
        // Another record of the library already names the new file.
        if (!unchangedPlace && !sharedClaim) {
            const std::optional<LibraryTrackRecord> there = m_library.record(old.relocated(result.url).id);
            if (there && LibraryNormalization::canonicalID(there->id) != LibraryNormalization::canonicalID(old.id)
                && !givingWay(there->path))
                continue;
        }
        availablePaths.insert(newPath);
        claims.insert(newPath, result.originalPath);
        if (givingWay(newPath))
            takenFromBlank.insert(newPath);
        accepted.append(result);
    }
    if (accepted.isEmpty()) {
        m_host.setErrorMessage(kRelinkUnsafeMessage);
        finish();
        return;
    }

    // Written down before anything follows, as every move is: a kill before
    // the queue is saved leaves it for the next start.
    FileMoveStep relinked;
    for (const RelinkedTrack& result : std::as_const(accepted))
        if (VeskPaths::path(result.url) != result.originalPath)
            relinked.pairs.append({result.originalPath, VeskPaths::path(result.url)});
    if (!relinked.pairs.isEmpty())
        (void)m_journal.note({relinked}, {}, false);

    QList<qsizetype> givingWayEntries;
    if (!takenFromBlank.isEmpty()) {
        for (qsizetype index = 0; index < m_queue.count(); ++index) {
            const Track& track = m_queue.tracks()[index];
            if (track.isAvailable && track.url.isLocalFile() && takenFromBlank.contains(VeskPaths::path(track.url)))
                givingWayEntries.append(index);
        }
        if (!givingWayEntries.isEmpty())
            m_host.removeQueueTracks(QSet<qsizetype>(givingWayEntries.cbegin(), givingWayEntries.cend()));
    }

    QHash<QString, QString> idChanges;
    std::optional<Track> relinkedCurrent;
    QList<TrackMetadata> titleEntries;
    QStringList snapshot = m_queue.pathSnapshot();
    // The records move together, as one change of the library.
    QList<QPair<QString, LibraryTrackSource>> recordMoves;
    for (const RelinkedTrack& result : std::as_const(accepted)) {
        // Where the track stands once the entries before it that gave way went.
        const qsizetype index = result.index
            - (std::lower_bound(givingWayEntries.cbegin(), givingWayEntries.cend(), result.index)
                - givingWayEntries.cbegin());
        if (!m_queue.isValidIndex(index))
            continue;
        const Track old = m_queue.tracks()[index];
        const Track relinked = old.relocated(result.url);
        m_queue.replaceTrack(index, relinked);
        if (index < snapshot.size())
            snapshot[index] = relinked.id;
        idChanges.insert(old.id, relinked.id);
        // A blank record at the new path is replaced by this one.
        recordMoves.append({old.id, libraryTrackSource(relinked)});
        if (m_queue.currentIndex() == index)
            relinkedCurrent = relinked;
        if (relinked.url.isLocalFile() && VeskPaths::path(relinked.url) == relinked.id) {
            titleEntries.append(TrackRelinking::titleEntryOf(relinked));
        }
    }
    m_queue.setPathSnapshot(snapshot);
    m_library.relinkRecordsTakingPlaces(recordMoves);
    m_library.setAppliedFileMoves(m_journal.lastSequence());

    m_host.followRelinkedTracks(idChanges, titleEntries, relinkedCurrent);
    finish();
}

TrackMetadata TrackRelinking::titleEntryOf(const Track& relinked)
{
    TrackMetadata entry;
    entry.path = relinked.id;
    entry.title = relinked.title;
    entry.subtitle = relinked.subtitle;
    entry.artworkSearchTerm = relinked.artworkSearchTerm;
    entry.lastUsed = QDateTime::currentDateTimeUtc();
    return entry;
}

} // namespace vesk
