#pragma once

#include "LibraryRecordList.h"
#include "LibraryTrackRecord.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace vesk {

class MusicLibraryStore;

// Library records following files that were moved on disk: each move is
// (old path, new path).
namespace LibraryMovedFiles {

// The id a record gets when its file moves from `fromPath` to `toPath`: the
// new path, or for a CUE segment the new path with the segment's suffix.
// Ids of other files stay as they are.
QString relocatedID(const QString& id, const QString& fromPath, const QString& toPath);

// (old id, the record's file as it is after the move) for every record (all
// CUE segments of a file included) whose path is the canonical key of a
// move in `newPathByOldKey`.
QList<QPair<QString, LibraryTrackSource>> recordMoves(
    const MusicLibraryStore& library, const QHash<QString, QString>& newPathByOldKey);
// The same over a copy of the records, looking at each: for a move of very
// many files, on another thread than the store's.
QList<QPair<QString, LibraryTrackSource>> recordMovesIn(
    const LibraryRecordList& records, const QHash<QString, QString>& newPathByOldKey);

} // namespace LibraryMovedFiles

} // namespace vesk
