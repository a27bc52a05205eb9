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

TrackRelinking::TrackRelinking(Host& host, PlaybackQueue& queue, MusicLibraryStore& library, VeskOperationSlot& relinkSlot)
    : m_host(host)
    , m_queue(queue)
    , m_library(library)
    , m_relinkSlot(relinkSlot)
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
    QSet<QString> excluded;
    for (const Track& track : m_queue.tracks())
        if (track.isAvailable)
            excluded.insert(VeskPaths::path(track.url));
    QSet<QString> requested;
    for (const MissingTrackRelinkRequest& request : std::as_const(requests))
        requested.insert(LibraryNormalization::canonicalID(request.originalPath));
    for (const LibraryTrackRecord& record : m_library.tracks())
        if (!requested.contains(LibraryNormalization::canonicalID(record.path)))
            excluded.insert(record.path);

    QPointer<TrackRelinking> self(this);
    QThreadPool::globalInstance()->start([self, ticket, folderPath, requests = std::move(requests),
                                             excluded = std::move(excluded)]() mutable {
        QList<RelinkedTrack> results =
            MissingTrackRelink::matchMissingTracks(folderPath, std::move(requests), std::move(excluded), ticket.stopToken);
        if (ticket.stopToken.stop_requested())
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [self, id = ticket.id, results = std::move(results)] {
                if (self)
                    self->applyRelinkedTracks(results, id);
            },
            Qt::QueuedConnection);
    });
}

void TrackRelinking::applyRelinkedTracks(const QList<RelinkedTrack>& results, const QUuid& operationID)
{
    if (!m_relinkSlot.isCurrent(operationID))
        return;
    m_relinkSlot.finish(operationID);

    auto finish = [this] { m_host.finishScanningOperation(); };
    if (results.isEmpty()) {
        m_host.setErrorMessage(kRelinkNoMatchMessage);
        finish();
        return;
    }

    QHash<QString, QString> idChanges;
    std::optional<Track> relinkedCurrent;
    QSet<QString> availablePaths;
    for (const Track& track : m_queue.tracks())
        if (track.isAvailable)
            availablePaths.insert(VeskPaths::path(track.url));
    QHash<QString, QString> claims;
    QList<TrackMetadata> titleEntries;
    QStringList snapshot = m_queue.pathSnapshot();
    bool applied = false;

    QList<RelinkedTrack> ordered = results;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const RelinkedTrack& a, const RelinkedTrack& b) { return a.index < b.index; });
    for (const RelinkedTrack& result : std::as_const(ordered)) {
        const QString newPath = VeskPaths::path(result.url);
        const bool sharedClaim = claims.value(newPath) == result.originalPath && claims.contains(newPath);
        const bool unchangedPlace = newPath == result.originalPath;
        if (!m_queue.isValidIndex(result.index))
            continue;
        const Track old = m_queue.tracks()[result.index];
        if (old.isAvailable || VeskPaths::path(old.url) != result.originalPath)
            continue;
        if (!sharedClaim && !unchangedPlace && availablePaths.contains(newPath))
            continue;
        const Track relinked = old.relocated(result.url);
        // Another record of the library already names the new file.
        if (!unchangedPlace && !sharedClaim) {
            const std::optional<LibraryTrackRecord> there = m_library.record(relinked.id);
            if (there && LibraryNormalization::canonicalID(there->id) != LibraryNormalization::canonicalID(old.id))
                continue;
        }
        availablePaths.insert(newPath);
        claims.insert(newPath, result.originalPath);
        m_queue.replaceTrack(result.index, relinked);
        if (result.index < snapshot.size())
            snapshot[result.index] = relinked.id;
        idChanges.insert(old.id, relinked.id);
        m_library.relinkRecord(old.id, libraryTrackSource(relinked));
        if (m_queue.currentIndex() == result.index)
            relinkedCurrent = relinked;
        if (relinked.url.isLocalFile() && VeskPaths::path(relinked.url) == relinked.id) {
            TrackMetadata entry;
            entry.path = relinked.id;
            entry.title = relinked.title;
            entry.subtitle = relinked.subtitle;
            entry.artworkSearchTerm = relinked.artworkSearchTerm;
            entry.lastUsed = QDateTime::currentDateTimeUtc();
            titleEntries.append(entry);
        }
        applied = true;
    }
    if (!applied) {
        m_host.setErrorMessage(kRelinkUnsafeMessage);
        finish();
        return;
    }
    m_queue.setPathSnapshot(snapshot);

    m_host.followRelinkedTracks(idChanges, titleEntries, relinkedCurrent);
    finish();
}

} // namespace vesk
