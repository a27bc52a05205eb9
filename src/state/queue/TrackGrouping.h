#pragma once

#include "core/Track.h"
#include "state/queue/QueueModes.h"

#include <QList>

namespace vesk {

// The arranged rows of the grouped queue views, as indexes into `tracks`:
//   artists        every index, by artist folder and title (artistFolderOrder)
//   albums         every index, by album folder and title (albumFolderOrder)
//   recentlyAdded  every index, last to first
//   duplicates     the indexes of the tracks whose title (trimmed,
//                  lower-cased) is not empty and occurs at least twice, in
//                  queue order
//   playlist, favorites, upNext: empty (those views arrange themselves)
// Pure apart from observing the cancellation of the task that runs it
// (VeskTaskContext): once cancelled it answers the empty list. Any thread; the
// view index cache runs it in the background on a copy of the queue.
QList<qsizetype> groupTracks(const QList<Track>& tracks, PlaylistViewMode mode);

// Sorted by "<folder that holds the album folder> <title>" (the file's own
// folder when the file lies too close to the root), in the user's locale
// ignoring case and accents (IcuCollation); equal keys keep queue order.
QList<qsizetype> artistFolderOrder(const QList<Track>& tracks);
// Sorted by "<the file's folder> <title>" (the subtitle when the file has no
// folder name), compared as artistFolderOrder does.
QList<qsizetype> albumFolderOrder(const QList<Track>& tracks);

} // namespace vesk
