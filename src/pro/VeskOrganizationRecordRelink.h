#pragma once

#include "VeskOrganizationUndoReport.h"

#include <QList>
#include <QString>

namespace vesk {

class MusicLibraryStore;

// Points library records at the new paths of files that an organization or
// its undo moved.
namespace VeskOrganizationRecordRelink {

// The id a record gets when its file moves from `fromPath` to `toPath`: the
// new path, or for a CUE segment the new path with the segment's suffix. Ids
// of other files stay as they are.
QString relocatedID(const QString& id, const QString& fromPath, const QString& toPath);

// Relinks every record (all CUE segments of a file included) whose path is a
// change's `from`; on the library's thread. A record is skipped, and
// counted, when another record already holds its new id.
qint64 relinkLibrary(MusicLibraryStore& library, const QList<VeskOrganizationPathChange>& changes);

} // namespace VeskOrganizationRecordRelink

} // namespace vesk
