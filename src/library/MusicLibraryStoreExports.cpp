/*
 * Writes the library out as JSON, as an XML property list, or as a collection snapshot, without
 * holding up the main thread. Each export copies what it needs from the store on the calling
 * thread, and `runExport` queues the work on the global pool and posts the outcome back to the
 * application object's thread. The queued work does not touch the store, so later changes to the
 * library do not reach an export under way.
 */
#include "MusicLibraryStore.h"

#include "core/VeskAtomicPersistence.h"
#include "MusicLibraryJsonWriter.h"
#include "MusicLibraryXmlWriter.h"

#include <core/VeskTaskContext.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace vesk {

namespace {

// Runs `work` on the thread pool under `stop` and hands its result to `done`
// on the main thread while `context` exists.
template <typename Result, typename Work>
void runExport(std::stop_token stop, QObject* context, std::function<void(Result)> done, Work work)
{
    // The pointer clears itself when `context` is destroyed, so the queued lambda can carry it
    // without keeping the object alive.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([stop, guard, done = std::move(done), work = std::move(work)]() mutable {
        // The scope makes `stop` the current token for the time `work` runs, which is how the
        // cancellation checks inside the work find it without a parameter. The result sits behind
        // a shared pointer, so handing it to the main thread moves no payload.
        auto result = std::make_shared<Result>([&] {
            VeskTaskContext::Scope scope(stop);
            return work();
        }());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, done = std::move(done), result] {
            // Tested only here, in the application object's thread, right before the call. An
            // outcome whose context has gone is dropped, and an empty `done` is skipped.
            if (guard && done)
                done(std::move(*result));
        }, Qt::QueuedConnection);
    });
}

} // namespace

void MusicLibraryStore::exportJSON(const QString& destination, std::stop_token stop, QObject* context,
    std::function<void(VeskStatus)> done) const
{
    // The capture calls `snapshot()` before anything is queued, so the backup shows the library at
    // the moment of the call.
    runExport<VeskStatus>(stop, context, std::move(done), [snapshot = snapshot(), destination]() -> VeskStatus {
        if (VeskStatus status = VeskTaskContext::checkCancellation(); !status.ok())
            return status;
        VeskResult<QByteArray> bytes = MusicLibraryJsonWriter::write(snapshot, MusicLibraryJsonWriter::Layout::indented);
        if (!bytes.ok())
            return bytes.error();
        // Checked again because writing a large library to bytes takes time: a stop requested
        // meanwhile ends the export here, before the destination is handed to the writer.
        if (VeskStatus status = VeskTaskContext::checkCancellation(); !status.ok())
            return status;
        return VeskAtomicPersistence::writeStreamedData(*bytes, destination, QStringLiteral("library backup"));
    });
}

void MusicLibraryStore::exportMusicXML(const QString& destination, std::stop_token stop, QObject* context,
    std::function<void(VeskStatus)> done) const
{
    // The index holds positions into the records, so both must be copied at the same moment. An
    // index from another state would lead playlist members to the wrong records. The containers
    // share their data until one side changes, which keeps these copies cheap.
    runExport<VeskStatus>(stop, context, std::move(done),
        [tracks = m_tracks, folders = m_folders, playlists = m_playlists, index = m_trackIndexByID,
            destination]() -> VeskStatus {
            // The XML goes into the sink piece by piece, unlike the JSON export, which first
            // builds all its bytes in memory.
            return VeskAtomicPersistence::writeStreamedData(destination, QStringLiteral("Music library XML export"),
                [&](VeskStreamedDataSink& sink) { return MusicLibraryXmlWriter::write(sink, tracks, folders, playlists, index); });
        });
}

void MusicLibraryStore::collectionExportSnapshot(bool includingSmartPlaylists, std::stop_token stop,
    QObject* context, std::function<void(VeskResult<LibraryCollectionExportSnapshot>)> done) const
{
    // Nothing is written here: `done` receives the built snapshot, or the error, and takes
    // ownership of it by move.
    runExport<VeskResult<LibraryCollectionExportSnapshot>>(stop, context, std::move(done),
        [tracks = m_tracks, folders = m_folders, playlists = m_playlists, index = m_trackIndexByID,
            includingSmartPlaylists] {
            return LibraryPlaylistMembershipResolver::buildExportSnapshot(
                tracks, folders, playlists, index, includingSmartPlaylists);
        });
}

} // namespace vesk
