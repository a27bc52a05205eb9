#include "state/intake/QueueScan.h"

#include "state/intake/QueueScanState.h"
#include "state/intake/ScanCandidates.h"
#include "state/intake/ScanFolderWalk.h"
#include "state/queue/ScanPathExistence.h"
#include "state/moves/SupportedAudioFiles.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"


#include <future>
#include <mutex>


namespace vesk::QueueScan {

namespace {

TrackMetadataCache loadTitleCache()
{
    std::lock_guard guard(TrackMetadataCacheStore::lock());
    return TrackMetadataCacheStore::load();
}

void walkFolder(const QString& folderPath, QueueScanState& state)
{
    walkScanFolder(folderPath, QueueScanState::kMaxExaminedItems, [&](const QString& path, ScanEntryKind kind) {
        if (state.shouldStop())
            return false;
        if (!VeskPaths::isSafeLocalPath(path) || kind == ScanEntryKind::other) {
            state.countExamined();
            return true;
        }
        ScanCandidates::examine(path, 0, kind, state);
        return true;
    }, [&](const QStringList& files) { ScanCandidates::noteSheetsAmong(files, state); });
}

void scanTopLevelURL(const QUrl& given, bool filesTakenAsFound, QueueScanState& state)
{
    const QUrl url = VeskPaths::standardizedFileURL(given);
    if (!VeskPaths::isSafeLocalFileURL(url))
        return;
    const QString path = VeskPaths::path(url);
    const ScanPathExistence found = scanPathExistence(path);
    // "/Music/Album.flac/" names a folder, whatever its name says.
    const bool namesFolder = given.path().endsWith(QLatin1Char('/'));
    if (!namesFolder && !found.isFolder && SupportedAudioFiles::hasAudioExtension(path)) {
        state.countExamined();
        if (VeskTaskContext::isCancelled())
            return;
        // A whole entry of the file that is queued already is found again
        // all the same (it may have been marked missing).
        if (filesTakenAsFound) {
            // Told of late (held back while an organization ran, say), a
            // file may be gone again by now: nothing new stands there.
            if (!found.exists && !state.wasQueued(path))
                return;
            ScanCandidates::examineSheetsBeside(path, state);
            if (state.isCoveredBySheet(path) && !state.wasQueued(path))
                return;
        }
        state.addAudioFile(path, found.exists);
        return;
    }
    if (!found.exists)
        return;
    if (!found.isFolder) {
        if (filesTakenAsFound)
            ScanCandidates::examineSheetsBeside(path, state);
        ScanCandidates::examine(path, 0, ScanEntryKind::regularFile, state, !filesTakenAsFound);
    } else {
        walkFolder(path, state);
    }
}

} // namespace

void scanTracks(const Request& request, const OpenScanBatchHandler& handler)
{
    const qsizetype urlCount = std::min(request.urls.size(), kMaxTopLevelURLs);
    // The cache is read while the walk begins; the first tracks wait for it.
    QueueScanState state(request.alreadyQueuedPaths, request.playFirstTrack, handler,
        std::async(std::launch::async, loadTitleCache), urlCount);
    for (qsizetype i = 0; i < urlCount; ++i) {
        if (state.shouldStop())
            break;
        scanTopLevelURL(request.urls[i], request.filesTakenAsFound, state);
    }
    state.finish();
}

} // namespace vesk::QueueScan
