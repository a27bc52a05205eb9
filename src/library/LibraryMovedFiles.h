#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace vesk {

class MusicLibraryStore;

// Library records following files that were moved on disk (by the library
// organizer or its undo): each move is (old path, new path).
namespace LibraryMovedFiles {

// The id a record gets when its file moves from `fromPath` to `toPath`: the
// new path, or for a CUE segment the new path with the segment's suffix.
// Ids of other files stay as they are.
QString relocatedID(const QString& id, const QString& fromPath, const QString& toPath);

// Relinks every record (all CUE segments of a file included) whose path is a
// move's old path; on the library's thread. A record is skipped, and
// counted, when another record already holds its new id.
qint64 relinkRecords(MusicLibraryStore& library, const QList<QPair<QString, QString>>& moves);

} // namespace LibraryMovedFiles

} // namespace vesk
