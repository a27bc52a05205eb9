#pragma once

#include "state/interchange/SerialExportQueue.h"
#include "state/intake/OpenScanBatch.h"

#include "core/Track.h"
#include "core/VeskOperationSlot.h"
#include "core/VeskResult.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {

struct MusicXMLLibraryImport;
struct MusicXMLPlaylistImport;
struct MusicXMLTrackImport;

class MusicLibraryStore;

// The library's interchange with other programs: reading a library property
// list and importing its files, values and playlists into the library (the
// queue is never touched), and the exports of the library and the queue.
// Each runs in its own operation slot; a result whose id is no longer
// current is dropped without a word. Main thread only; the slots must
// outlive it.
class LibraryInterchange : public QObject {
public:
    static constexpr qsizetype kMaxLibraryImportLocations = 100'000;
    inline static const QString kLibraryImportWaitMessage = QStringLiteral(
        "Please wait for the current playlist operation to finish before importing a Music/iTunes library.");
    inline static const QString kMusicXMLExportFailure = QStringLiteral("Could not export the Music library XML");
    inline static const QString kLibraryBackupExportFailure = QStringLiteral("Could not export the Vesk library");
    // One of the library store's exports (exportJSON, exportMusicXML).
    using LibraryExportOperation = void (MusicLibraryStore::*)(const QString&, std::stop_token, QObject*,
        std::function<void(VeskStatus)>) const;

    // What the interchange reads and calls in the queue's owner.
    class Host {
    public:
        virtual bool didPrepareForTermination() const = 0;
        // Whether a scan or the saved-state restore is running (an import must wait).
        virtual bool isPlaylistOperationRunning() const = 0;
        virtual bool isScanning() const = 0;
        virtual void setScanning(bool scanning, const QString& status) = 0;
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        // The opens that waited for the read or the import go on.
        virtual void releaseOpensWaitingForScan() = 0;
        virtual const QSet<QString>& favoriteTrackIDs() const = 0;
        virtual const QList<Track>& queueTracks() const = 0;
        // Scans the plain audio files among `locations` into tracks in the
        // background (folders, playlists and CUE sheets are passed over)
        // until `stop`, handing each batch to `onBatch` on the main thread
        // and waiting for it; the last batch is marked final.
        virtual void scanLibraryImportFiles(const QList<QUrl>& locations, std::stop_token stop,
            OpenScanBatchHandler onBatch) = 0;

    protected:
        ~Host() = default;
    };

    // The operation slots the interchange runs in.
    struct Slots {
        VeskOperationSlot& musicLibraryXMLRead;
        VeskOperationSlot& libraryImport;
        VeskOperationSlot& libraryExport;
        VeskOperationSlot& exportPlaylist;
    };

    LibraryInterchange(Host& host, MusicLibraryStore& library, Slots slots, QObject* parent = nullptr);

    // Reads a library property list in the background, then imports it. The
    // caller has checked the host's isPlaylistOperationRunning().
    void startMusicLibraryXMLRead(const QString& path);
    // Scans the listed files into the library (never the queue), then applies
    // the list's values and playlists. Answers whether the import started.
    bool importMusicLibraryXML(const QList<QUrl>& locations, const QList<MusicXMLTrackImport>& tracks,
        const QList<MusicXMLPlaylistImport>& playlists);
    qsizetype libraryImportAppliedTrackCount() const { return m_libraryImportAppliedTrackCount; }
    // Writes the library with `operation` to `destination`; only a failure
    // is reported, as `failureText` + ": " + its cause.
    void exportLibrary(const QString& destination, const QString& failureText, LibraryExportOperation operation);
    // Writes the queue as an M3U8 playlist; an empty queue writes nothing.
    void exportPlaylist(const QString& destination);

private:
    void handleMusicLibraryXMLParsed(const QUuid& operationID, const MusicXMLLibraryImport& parsed);
    void handleMusicLibraryXMLReadFailure(const QUuid& operationID, const VeskError& error);
    void applyLibraryImportBatch(const QUuid& operationID, const OpenScanBatch& batch,
        const QList<MusicXMLTrackImport>& tracks, const QList<MusicXMLPlaylistImport>& playlists);
    void finishLibraryImport(const QUuid& operationID, const QList<MusicXMLTrackImport>& tracks,
        const QList<MusicXMLPlaylistImport>& playlists);

    Host& m_host;
    MusicLibraryStore& m_library;
    Slots m_slots;
    qsizetype m_libraryImportAppliedTrackCount = 0;
    qsizetype m_libraryImportOmittedLocationCount = 0;
    SerialExportQueue m_libraryExportQueue;
    SerialExportQueue m_playlistExportQueue;
};

} // namespace vesk
