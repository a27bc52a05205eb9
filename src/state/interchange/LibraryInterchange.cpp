// Reading a library property list and importing its files, values and
// playlists into the library; the queue is never touched. The read and the
// import each run in their own operation slot; a result whose id is no
// longer current is dropped without a word.

#include "state/interchange/LibraryInterchange.h"

#include "state/intake/OpenRequestURLs.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "core/VeskTaskContext.h"
#include "library/MusicLibraryStore.h"
#include "library/MusicLibraryXmlReader.h"
#include "library/MusicXMLTrackImport.h"
#include "library/MusicXMLPlaylistImport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace vesk {

namespace {

const QString kNoUsableLocationsMessage =
    QStringLiteral("The selected Music/iTunes XML library contains no usable local file locations.");
const QString kNoValidLocationsMessage = QStringLiteral("The selected library contains no valid local file locations.");
const QString kNoCompatibleFileMessage =
    QStringLiteral("No compatible local audio file was found in the selected Music/iTunes library.");

QString importedStatus(qsizetype total)
{
    // Only a total of exactly 1 drops the plural: 1 gives "Imported 1 library track…", 257 gives
    // "Imported 257 library tracks…".
    return QStringLiteral("Imported ") + QString::number(total) + QStringLiteral(" library track")
        + (total == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("\u2026");
}

QString omittedLocationsMessage(qsizetype omitted)
{
    // The verb follows the omitted count, so 1 ends in "1 was left out." and 40 in "40 were left
    // out."
    return QStringLiteral("Only the first ") + QString::number(LibraryInterchange::kMaxLibraryImportLocations)
        + QStringLiteral(" file locations of the selected Music/iTunes library were imported; ")
        + QString::number(omitted) + (omitted == 1 ? QStringLiteral(" was") : QStringLiteral(" were"))
        + QStringLiteral(" left out.");
}

} // namespace

LibraryInterchange::LibraryInterchange(Host& host, MusicLibraryStore& library, Slots slots, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_library(library)
    , m_slots(slots)
{
}

// Parses on the global thread pool and posts the outcome to the application's thread, where one of
// the two handlers below takes it with the ticket's id. The host shows scanning from here until
// that handler clears it.
void LibraryInterchange::startMusicLibraryXMLRead(const QString& path)
{
    m_host.setScanning(true, QStringLiteral("Reading Music library\u2026"));
    const VeskOperationSlot::Ticket ticket = m_slots.musicLibraryXMLRead.start();
    QPointer<LibraryInterchange> self(this);
    QThreadPool::globalInstance()->start([self, path, id = ticket.id, stop = ticket.stopToken] {
        // The lambda is called on the spot so that the task context carrying the stop token covers
        // just the parse. The shared pointer lets the posted call hold the result after this
        // worker has returned.
        auto result = std::make_shared<VeskResult<MusicXMLLibraryImport>>([&] {
            VeskTaskContext::Scope scope(stop);
            return MusicLibraryXmlReader::parseMusicLibraryXML(path);
        }());
        // A stopped read posts nothing. A stop that comes after this check is still caught by the
        // id comparison in the handlers.
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, result] {
            // The object may have been destroyed while the parse ran or the call was queued.
            if (!self)
                return;
            if (result->ok())
                self->handleMusicLibraryXMLParsed(id, result->value());
            else
                self->handleMusicLibraryXMLReadFailure(id, result->error());
        }, Qt::QueuedConnection);
    });
}

void LibraryInterchange::handleMusicLibraryXMLParsed(const QUuid& operationID, const MusicXMLLibraryImport& parsed)
{
    if (m_host.didPrepareForTermination() || !m_slots.musicLibraryXMLRead.isCurrent(operationID))
        return;
    m_slots.musicLibraryXMLRead.finish(operationID);
    // The opens that waited for the read go on only when no import follows;
    // otherwise they wait for the import.
    m_host.setScanning(false, QString());
    if (parsed.tracks.isEmpty()) {
        m_host.setErrorMessage(kNoUsableLocationsMessage);
        m_host.releaseOpensWaitingForScan();
        return;
    }
    QList<QUrl> locations;
    locations.reserve(parsed.tracks.size());
    for (const MusicXMLTrackImport& track : parsed.tracks)
        locations.append(track.url);
    // False means no import began, so finishLibraryImport will not run and the waiting opens must
    // be released here. After true they stay held until the final batch.
    if (!importMusicLibraryXML(locations, parsed.tracks, parsed.playlists))
        m_host.releaseOpensWaitingForScan();
}

void LibraryInterchange::handleMusicLibraryXMLReadFailure(const QUuid& operationID, const VeskError& error)
{
    if (m_host.didPrepareForTermination() || !m_slots.musicLibraryXMLRead.isCurrent(operationID))
        return;
    m_slots.musicLibraryXMLRead.finish(operationID);
    m_host.setScanning(false, QString());
    m_host.setErrorMessage(QStringLiteral("Could not read the selected Music/iTunes XML library: ") + error.message);
    m_host.releaseOpensWaitingForScan();
}

// Returns true once the scan has been handed to the host, not when the import is done. Both
// refusals come before the scanning state, the slot and the counters are touched, so they leave
// nothing to undo beyond the message.
bool LibraryInterchange::importMusicLibraryXML(const QList<QUrl>& locations, const QList<MusicXMLTrackImport>& tracks,
    const QList<MusicXMLPlaylistImport>& playlists)
{
    const QList<QUrl> reduced = uniqueStandardizedFileURLs(locations, kMaxLibraryImportLocations);
    if (reduced.isEmpty()) {
        m_host.setErrorMessage(kNoValidLocationsMessage);
        return false;
    }
    if (m_host.isPlaylistOperationRunning()) {
        m_host.setErrorMessage(kLibraryImportWaitMessage);
        return false;
    }
    m_host.setScanning(true, QStringLiteral("Importing Music library\u2026"));
    const VeskOperationSlot::Ticket ticket = m_slots.libraryImport.start();
    m_libraryImportAppliedTrackCount = 0;
    // Clamped at zero, so a list within the limit reports nothing omitted. Both counters must be
    // set before the scan starts, because its batches add to the first and the final one reads
    // both.
    m_libraryImportOmittedLocationCount = std::max<qsizetype>(0, locations.size() - kMaxLibraryImportLocations);

    QPointer<LibraryInterchange> self(this);
    // The parsed values and playlists travel with the callback because they are needed only at the
    // final batch; copying Qt lists merely shares their data.
    m_host.scanLibraryImportFiles(reduced, ticket.stopToken,
        [self, id = ticket.id, tracks, playlists](OpenScanBatch batch) {
            if (self)
                self->applyLibraryImportBatch(id, batch, tracks, playlists);
        });
    return true;
}

void LibraryInterchange::applyLibraryImportBatch(const QUuid& operationID, const OpenScanBatch& batch,
    const QList<MusicXMLTrackImport>& tracks, const QList<MusicXMLPlaylistImport>& playlists)
{
    if (!m_slots.libraryImport.isCurrent(operationID))
        return;
    // A batch may bring no tracks and still be the final one, so an empty batch skips only this
    // block.
    if (!batch.tracks.isEmpty()) {
        QList<LibraryTrackSource> sources;
        sources.reserve(batch.tracks.size());
        for (const Track& track : batch.tracks)
            sources.append(libraryTrackSource(track));
        m_library.noteTracks(sources, m_host.favoriteTrackIDs());
        m_libraryImportAppliedTrackCount += batch.tracks.size();
        // Passes the scanning flag back as it stands and changes just the text. Batches of 200 and
        // 57 tracks show 200, then 257.
        m_host.setScanning(m_host.isScanning(), importedStatus(m_libraryImportAppliedTrackCount));
    }
    if (batch.isFinal)
        finishLibraryImport(operationID, tracks, playlists);
}

// Runs after the final batch's tracks have been noted, so the values and playlists are applied to
// a library that already has them.
void LibraryInterchange::finishLibraryImport(const QUuid& operationID, const QList<MusicXMLTrackImport>& tracks,
    const QList<MusicXMLPlaylistImport>& playlists)
{
    // The values and playlists belong to the library even when none of the
    // listed files could be added now.
    m_library.applyMusicXMLImport(tracks, playlists);
    m_slots.libraryImport.finish(operationID);
    m_host.setScanning(false, QString());
    // One message at most is set: when nothing was added, the omitted locations go unmentioned.
    if (m_libraryImportAppliedTrackCount == 0)
        m_host.setErrorMessage(kNoCompatibleFileMessage);
    else if (m_libraryImportOmittedLocationCount > 0)
        m_host.setErrorMessage(omittedLocationsMessage(m_libraryImportOmittedLocationCount));
    // Comes last, so the released opens find the import slot finished and the scanning state
    // cleared.
    m_host.releaseOpensWaitingForScan();
}

} // namespace vesk
