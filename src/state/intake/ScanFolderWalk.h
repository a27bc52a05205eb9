#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vesk {

// What the folder walk knows of one entry without opening it.
enum class ScanEntryKind {
    regularFile,          // known to be a regular file
    possibleRegularFile,  // its type could not be read
    other,                // a folder, a link, a device, a FIFO, a socket
};

// A deep walk through a folder, as the queue's scan needs it: each folder's
// entries in name order as a file manager shows them (SortOrders::
// fileNameKey), right after the folder itself; hidden entries (names
// beginning with ".") are skipped with everything inside them; symbolic
// links are reported but never followed, so a link cannot lead the walk in a
// circle or out of the folder (the folder itself may be reached through a
// link). A folder that cannot be opened contributes nothing.
//
// `visit(path, kind)` is called for every entry; it returns false to end the
// whole walk. The path is the folder's path joined with the entry's names;
// an entry whose name is not valid UTF-8 (it could not be named again
// through a QString) is reported with an empty path and not entered. When
// given, `listed(files)` is called once per folder after it has been listed
// and before its first entry is visited, with the paths of its entries that
// are or may be regular files, in the same order. At most
// `maxEntriesPerFolder` entries of one folder are listed, and listing stops
// when the current task is cancelled. Blocking file input; runs on the
// calling thread.
void walkScanFolder(const QString& folderPath, qsizetype maxEntriesPerFolder,
    const std::function<bool(const QString& path, ScanEntryKind kind)>& visit,
    const std::function<void(const QStringList& files)>& listed = {});

} // namespace vesk
