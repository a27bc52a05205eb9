#pragma once

#include "state/intake/QueueScanState.h"
#include "state/intake/ScanFolderWalk.h"

#include "core/Track.h"
#include "core/VeskCueSheet.h"
#include "core/VeskResult.h"

#include <QList>
#include <QUrl>

namespace vesk {

// The files of a queue scan that are not plainly audio by name: CUE sheets,
// whose AUDIO tracks become segment tracks; playlists, whose entries become
// candidates in turn; and anything else, which becomes a track when it
// passes the full audio test.
namespace ScanCandidates {

// A playlist at this nesting depth or deeper is not read.
inline constexpr int kMaxPlaylistDepth = 32;

// Examines the candidate file at `path` (absolute and standardized; an
// unsafe path is passed over) and everything it leads to (playlist entries,
// sheet tracks), building tracks into `state` under its batch rule; returns
// when all of it is done. `depth` is 0 for a file the scan found itself and
// one more per playlist level that led to it; `knowledge` says whether the
// file is known to be a regular file or only may be one. Nothing is
// reported: a candidate that cannot be used is passed over. An audio file
// that a CUE sheet of the scan plays gives no track of its own, unless the
// user named it (`namedByUser`: a top-level file of the request). Observes
// the current task's cancellation.
void examine(const QString& path, int depth, ScanEntryKind knowledge, QueueScanState& state,
    bool namedByUser = false);

// Whether `examine` would pass over the file at `path` whatever it holds,
// judged by its name alone: not a CUE sheet, not a playlist, and a name
// that rules out audio (a picture, a text). Looks at no file; a file this
// keeps may still be passed over once its content is looked at.
bool passesOverByName(const QString& path);

// Reads the CUE sheets among a folder's files before the folder's entries
// are examined, so that the audio files they play are known as covered
// whichever comes first by name. Sheets taken up already are not read.
void noteSheetsAmong(const QStringList& files, QueueScanState& state);

// For a file handed to the scan on its own (a watched folder's change)
// rather than met in the walk of its folder: reads the CUE sheets of its
// folder, once per folder and scan, as the walk would before the folder's
// entries, and examines those that play the file, so that their tracks
// stand for it and it is covered. A sheet taken up already gives nothing
// new; queued segments of a file that came back count as found.
void examineSheetsBeside(const QString& path, QueueScanState& state);

// The segment tracks of a parsed sheet, in sheet order: its AUDIO tracks,
// each ending where the next AUDIO track of the same file begins. Whether
// each audio file exists is asked once per file. Fails only with the
// cancellation error of the current task.
VeskResult<QList<Track>> cueSheetVirtualTracks(const VeskCueSheet& sheet);

} // namespace ScanCandidates

} // namespace vesk
