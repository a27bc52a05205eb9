// The library's interchange with other programs: reading a library property
// list and importing its files, values and playlists into the library (the
// queue is never touched), and the exports of the library and the queue.
// Each runs in its own operation slot; a result whose id is no longer
// current is dropped without a word.

#include "state/appstate/AppState.h"

#include "state/intake/MainThreadHandOff.h"
#include "state/intake/OpenRequestURLs.h"
#include "state/intake/QueueScan.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/intake/SupportedAudioFiles.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"
#include "library/MusicLibraryStore.h"
#include "playlistformats/M3U8PlaylistWriter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

const QString kNoUsableLocationsMessage =
    QStringLiteral("The selected Music/iTunes XML library contains no usable local file locations.");
const QString kNoValidLocationsMessage = QStringLiteral("The selected library contains no valid local file locations.");
const QString kNoCompatibleFileMessage =
    QStringLiteral("No compatible local audio file was found in the selected Music/iTunes library.");

// A total of 1 gives "Imported 1 library track…", a total of 12 gives "Imported 12 library
// tracks…".
QString importedStatus(qsizetype total)
{
    return QStringLiteral("Imported ") + QString::number(total) + QStringLiteral(" library track")
        + (total == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("\u2026");
}

// The verb follows the count: 1 reads "1 was left out", 30 reads "30 were left out".
QString omittedLocationsMessage(qsizetype omitted)
{
    return QStringLiteral("Only the first ") + QString::number(AppState::kMaxLibraryImportLocations)
        + QStringLiteral(" file locations of the selected Music/iTunes library were imported; ")
        + QString::number(omitted) + (omitted == 1 ? QStringLiteral(" was") : QStringLiteral(" were"))
        + QStringLiteral(" left out.");
}

// An imported library names files, not what the queue's intake would expand:
// folders, playlists and CUE sheets are passed over.
QList<QUrl> regularAudioFiles(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    files.reserve(urls.size());
    for (const QUrl& url : urls) {
        // On cancellation the files found so far are returned; the caller's scan runs under the
        // same stop token.
        if (VeskTaskContext::isCancelled())
            break;
        const QString path = url.toLocalFile();
        // The name is checked before the disk is asked, so playlists and CUE sheets cost no file
        // lookup. The extension is lower-cased, so "ALBUM.CUE" is passed over as well.
        if (SupportedAudioFiles::hasPlaylistExtension(path)
            || SupportedAudioFiles::lowerCasedExtension(path) == QLatin1String("cue"))
            continue;
        if (QFileInfo(path).isFile() && SupportedAudioFiles::isSupportedAudioPath(path))
            files.append(url);
    }
    return files;
}

} // namespace

// Parses the property list on a pool thread and brings the result back to the main thread, where
// one of two handlers clears the scanning flag set here.
void AppState::startMusicLibraryXMLRead(const QString& path)
{
    setScanning(true, QStringLiteral("Reading Music library\u2026"));
    const VeskOperationSlot::Ticket ticket = m_operations.musicLibraryXMLRead.start();
    // The pool thread only carries this pointer; it is tested on the main thread, because the
    // state may be gone by the time the read ends.
    QPointer<AppState> self(this);
    QThreadPool::globalInstance()->start([self, path, id = ticket.id, stop = ticket.stopToken] {
        // Shared, so that passing the result to the main thread does not copy the whole parsed
        // library.
        auto result = std::make_shared<VeskResult<MusicXMLLibraryImport>>([&] {
            VeskTaskContext::Scope scope(stop);
            return MusicLibraryXmlReader::parseMusicLibraryXML(path);
        }());
        // A stopped read calls neither handler, so whoever stops it has to settle the scanning
        // flag and the waiting opens.
        if (stop.stop_requested())
            return;
        // The call is posted to the application object and not to the state, so it runs even after
        // the state is destroyed; hence the test of self inside.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, result] {
            if (!self)
                return;
            if (result->ok())
                self->handleMusicLibraryXMLParsed(id, result->value());
            else
                self->handleMusicLibraryXMLReadFailure(id, result->error());
        }, Qt::QueuedConnection);
    });
}

void AppState::handleMusicLibraryXMLParsed(const QUuid& operationID, const MusicXMLLibraryImport& parsed)
{
    // The id check drops the result of a read that a newer one replaced, which leaves the newer
    // read's scanning flag untouched.
    if (m_didPrepareForTermination || !m_operations.musicLibraryXMLRead.isCurrent(operationID))
        return;
    m_operations.musicLibraryXMLRead.finish(operationID);
    // The opens that waited for the read go on only when no import follows;
    // otherwise they wait for the import.
    setScanning(false, QString());
    if (parsed.tracks.isEmpty()) {
        setErrorMessage(kNoUsableLocationsMessage);
        releaseOpensWaitingForScan();
        return;
    }
    QList<QUrl> locations;
    locations.reserve(parsed.tracks.size());
    for (const MusicXMLTrackImport& track : parsed.tracks)
        locations.append(track.url);
    // False means that no import was started and that the error is already shown, so nothing later
    // would release the opens. After true, finishLibraryImport releases them.
    if (!importMusicLibraryXML(locations, parsed.tracks, parsed.playlists))
        releaseOpensWaitingForScan();
}

void AppState::handleMusicLibraryXMLReadFailure(const QUuid& operationID, const VeskError& error)
{
    if (m_didPrepareForTermination || !m_operations.musicLibraryXMLRead.isCurrent(operationID))
        return;
    m_operations.musicLibraryXMLRead.finish(operationID);
    setScanning(false, QString());
    setErrorMessage(QStringLiteral("Could not read the selected Music/iTunes XML library: ") + error.message);
    releaseOpensWaitingForScan();
}

// Returns true once the import is started, not when it is done. On false it has set an error
// message and left the scanning flag and the import slot as they were.
bool AppState::importMusicLibraryXML(const QList<QUrl>& locations, const QList<MusicXMLTrackImport>& tracks,
    const QList<MusicXMLPlaylistImport>& playlists)
{
    const QList<QUrl> reduced = uniqueStandardizedFileURLs(locations, kMaxLibraryImportLocations);
    if (reduced.isEmpty()) {
        setErrorMessage(kNoValidLocationsMessage);
        return false;
    }
    if (isPlaylistOperationRunning()) {
        setErrorMessage(kLibraryImportWaitMessage);
        return false;
    }
    setScanning(true, QStringLiteral("Importing Music library\u2026"));
    const VeskOperationSlot::Ticket ticket = m_operations.libraryImport.start();
    // Both counts belong to one import and decide its closing message, so they are set anew before
    // the first batch can arrive.
    m_libraryImportAppliedTrackCount = 0;
    // Counted from the list as given, before duplicates are removed. If the limit were 100, a list
    // of 130 would give 30, and a list of 90 would give 0 instead of -10.
    m_libraryImportOmittedLocationCount = std::max<qsizetype>(0, locations.size() - kMaxLibraryImportLocations);

    QPointer<AppState> self(this);
    // The parsed tracks and playlists travel along with the scan, as they are needed only when the
    // final batch has been applied.
    QThreadPool::globalInstance()->start(
        [self, reduced, tracks, playlists, id = ticket.id, stop = ticket.stopToken] {
            VeskTaskContext::Scope scope(stop);
            QueueScan::Request request;
            request.urls = regularAudioFiles(reduced);
            QueueScan::scanTracks(request, [&](OpenScanBatch batch) {
                // Waiting for the main thread keeps the scan from running ahead of the library.
                // The stop token is passed to the wait as well, so that a cancelled import need
                // not sit in it.
                runOnThreadOfAndWait(QCoreApplication::instance(),
                    [self, id, batch = std::move(batch), tracks, playlists] {
                        if (self)
                            self->applyLibraryImportBatch(id, batch, tracks, playlists);
                    },
                    stop);
            });
        });
    return true;
}

void AppState::applyLibraryImportBatch(const QUuid& operationID, const OpenScanBatch& batch,
    const QList<MusicXMLTrackImport>& tracks, const QList<MusicXMLPlaylistImport>& playlists)
{
    // Batches of a replaced import end here, before they can add tracks or change the counts of
    // the current one.
    if (!m_operations.libraryImport.isCurrent(operationID))
        return;
    if (!batch.tracks.isEmpty()) {
        QList<LibraryTrackSource> sources;
        sources.reserve(batch.tracks.size());
        for (const Track& track : batch.tracks)
            sources.append(libraryTrackSource(track));
        m_library->noteTracks(sources, m_favoriteTrackIDs);
        m_libraryImportAppliedTrackCount += batch.tracks.size();
        // Only the text is meant to change, so the flag is set to the value it already has.
        setScanning(isScanning(), importedStatus(m_libraryImportAppliedTrackCount));
    }
    // Checked outside the block above, because the final batch may carry no tracks and the import
    // must still be finished.
    if (batch.isFinal)
        finishLibraryImport(operationID, tracks, playlists);
}

void AppState::finishLibraryImport(const QUuid& operationID, const QList<MusicXMLTrackImport>& tracks,
    const QList<MusicXMLPlaylistImport>& playlists)
{
    // The values and playlists belong to the library even when none of the
    // listed files could be added now.
    m_library->applyMusicXMLImport(tracks, playlists);
    // The slot and the scanning flag are cleared before the waiting opens are released, so those
    // opens do not find this import still under way.
    m_operations.libraryImport.finish(operationID);
    setScanning(false, QString());
    // Finding no file outranks the limit: with 0 tracks applied and 30 locations left out, only
    // the first message is shown.
    if (m_libraryImportAppliedTrackCount == 0)
        setErrorMessage(kNoCompatibleFileMessage);
    else if (m_libraryImportOmittedLocationCount > 0)
        setErrorMessage(omittedLocationsMessage(m_libraryImportOmittedLocationCount));
    releaseOpensWaitingForScan();
}

// Starts one of the library's export methods, given as a member pointer; failureText becomes the
// beginning of the error message.
void AppState::exportLibrary(const QString& destination, const QString& failureText,
    LibraryExportOperation operation)
{
    // The ticket is taken before the export is queued, so one that is still waiting for its turn
    // can already be superseded.
    const VeskOperationSlot::Ticket ticket = m_operations.libraryExport.start();
    QPointer<AppState> self(this);
    // The export waits for the one it superseded to be over before it
    // touches any file.
    m_libraryExportQueue.run([self, destination, failureText, operation, id = ticket.id, stop = ticket.stopToken] {
        if (!self)
            return;
        // An export stopped while waiting still has to report its turn as finished, or the next
        // one in the queue would not start.
        if (stop.stop_requested()) {
            self->m_libraryExportQueue.finished();
            return;
        }
        (self->library().*operation)(destination, stop, self.data(),
            [self, failureText, id, stop](VeskStatus status) {
                if (!self)
                    return;
                // Comes before the id check, because a superseded export must also free the queue
                // for the one that replaced it.
                self->m_libraryExportQueue.finished();
                if (!self->m_operations.libraryExport.isCurrent(id))
                    return;
                // A cancelled export is no failure to the user, so neither a cancelled status nor
                // a stop request leads to a message.
                if (!status.ok() && !status.error().isCancelled() && !stop.stop_requested())
                    self->setErrorMessage(failureText + QStringLiteral(": ") + status.error().message);
                self->m_operations.libraryExport.finish(id);
            });
    });
}

void AppState::exportPlaylist(const QString& destination)
{
    // An empty queue writes no file and shows no message, and an export already running is not
    // superseded.
    if (m_queue.isEmpty())
        return;
    const VeskOperationSlot::Ticket ticket = m_operations.exportPlaylist.start();
    const QString path = VeskAtomicPersistence::standardizedPath(destination);
    // The list is taken at the time of the request; changes to the queue while the export waits or
    // writes do not reach the file.
    const QList<Track> snapshot = m_queue.tracks();
    QPointer<AppState> self(this);
    m_playlistExportQueue.run([self, path, snapshot, id = ticket.id, stop = ticket.stopToken] {
        if (!self)
            return;
        // Having lost its place to a newer export, this one gives up its turn without writing
        // anything.
        if (stop.stop_requested() || !self->m_operations.exportPlaylist.isCurrent(id)) {
            self->m_playlistExportQueue.finished();
            return;
        }
        QThreadPool::globalInstance()->start([self, path, snapshot, id, stop] {
            // The scope lets the writer see the stop request through the task context, since the
            // token is not among its arguments.
            auto status = std::make_shared<VeskStatus>([&] {
                VeskTaskContext::Scope scope(stop);
                return M3U8PlaylistWriter::write(snapshot, M3U8PlaylistWriter::kMaximumEntries, path);
            }());
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, stop, status] {
                if (!self)
                    return;
                // The turn ends only after the write is over, so two playlist exports do not write
                // at the same time, even to the same destination.
                self->m_playlistExportQueue.finished();
                if (!self->m_operations.exportPlaylist.isCurrent(id))
                    return;
                if (!status->ok() && !status->error().isCancelled() && !stop.stop_requested())
                    self->setErrorMessage(QStringLiteral("Could not export playlist: ") + status->error().message);
                self->m_operations.exportPlaylist.finish(id);
            }, Qt::QueuedConnection);
        });
    });
}

} // namespace vesk
