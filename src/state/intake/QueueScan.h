#pragma once

#include "state/intake/OpenScanBatch.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace vesk {

// The background scan of one open request: turns the request's files,
// folders, playlists and CUE sheets into queue tracks and hands them over in
// batches.
namespace QueueScan {

// Only the first this many top-level URLs are scanned.
inline constexpr qsizetype kMaxTopLevelURLs = 100'000;

struct Request {
    // The request's URLs, cleaned by the caller (standardized, de-duplicated);
    // unsafe ones are skipped here as well.
    QList<QUrl> urls;
    // Ids of the tracks already in the queue (empty when the open replaces
    // the queue): those files and segments give no new track.
    QSet<QString> alreadyQueuedPaths;
    // The open plays its first track at once: that track goes over alone.
    bool playFirstTrack = false;
    // The top-level files were found, not named by the user (a watched
    // folder's changes): each is taken as the walk of its folder would take
    // it, so an audio file that a CUE sheet beside it plays gives the
    // sheet's tracks, not a track of its own, and one that is not there
    // (any more) gives nothing unless it is queued.
    bool filesTakenAsFound = false;
};

// Runs the scan on the calling thread, which must not be the main thread:
// loads the title cache once, walks folders (hidden entries skipped, links
// not followed, nothing sorted), keeps supported audio files, expands
// playlists and CUE sheets, and sends every track through `handler` in
// batches of 1500 (the first alone with `playFirstTrack`), waiting for each.
// Ends with exactly one final batch, then stores the titles it showed in the
// title cache. Stops early, still sending the final batch, when the current
// task (VeskTaskContext) is cancelled or 750000 items have been examined; a
// cancelled scan leaves the title cache alone. Reports nothing else: what
// cannot be read is passed over.
void scanTracks(const Request& request, const OpenScanBatchHandler& handler);

} // namespace QueueScan

} // namespace vesk
