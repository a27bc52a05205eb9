/*
 * Runs the file scan of a library import and refreshes what depends on the queue after its titles
 * changed. The scan filters and reads files on a pool thread and hands each batch to the
 * application's thread, waiting there before it goes on, so batches are not piled up.
 */
#include "state/appstate/AppStateInterchangeHost.h"

#include "state/intake/MainThreadHandOff.h"
#include "state/intake/QueueScan.h"
#include "state/moves/SupportedAudioFiles.h"

#include "core/VeskTaskContext.h"
#include "playback/PlayerEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

namespace vesk {

namespace {

// An imported library names files, not what the queue's intake would expand:
// folders, playlists and CUE sheets are passed over.
QList<QUrl> regularAudioFiles(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    files.reserve(urls.size());
    for (const QUrl& url : urls) {
        if (VeskTaskContext::isCancelled())
            break;
        const QString path = url.toLocalFile();
        if (SupportedAudioFiles::hasPlaylistExtension(path)
            || SupportedAudioFiles::lowerCasedExtension(path) == QLatin1String("cue"))
            continue;
        if (QFileInfo(path).isFile() && SupportedAudioFiles::isSupportedAudioPath(path))
            files.append(url);
    }
    return files;
}

} // namespace

void AppState::InterchangeHost::scanLibraryImportFiles(const QList<QUrl>& locations, std::stop_token stop,
    OpenScanBatchHandler onBatch)
{
    QThreadPool::globalInstance()->start([locations, stop, onBatch = std::move(onBatch)] {
        // Has to be in place before the filter runs, because regularAudioFiles asks the task
        // context whether it was cancelled.
        VeskTaskContext::Scope scope(stop);
        QueueScan::Request request;
        request.urls = regularAudioFiles(locations);
        QueueScan::scanTracks(request, [&](OpenScanBatch batch) {
            // The handler is copied for each batch, since it is called again for the next one; the
            // batch itself is moved.
            runOnThreadOfAndWait(QCoreApplication::instance(),
                [onBatch, batch = std::move(batch)]() mutable { onBatch(std::move(batch)); }, stop);
        });
    });
}

void AppState::InterchangeHost::queueTitlesChanged()
{
    Q_EMIT m_state.tracksChanged();
    // Without a current track the player and the artwork are left alone, but the transport is
    // still told and a save still scheduled.
    if (const std::optional<Track> shown = m_state.m_queue.currentTrack()) {
        m_state.m_player.updateCurrentTrack(*shown);
        m_state.refreshCurrentArtwork(*shown);
    }
    m_state.m_transport->tracksDidChange(true, false);
    m_state.schedulePlaybackStateSave(false);
}

} // namespace vesk
