#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace vesk {

// One visible regular file met by `forEachVisibleFile`.
struct VeskDeviceSyncFileEntry {
    // Path below the walked root, levels joined by "/".
    QString relativePath;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The open folder holding the file and the file's name in it: a removal
    // goes through them (unlinkat), never through a path that a link put in
    // place meanwhile could lead elsewhere.
    int folderDescriptor = -1;
    QByteArray name;
};

// Walks the regular files below `root` (a real folder), skipping every name
// that begins with "." and what lies below it, never following a symbolic
// link and never descending more than 64 levels. `visit` returns false to
// stop the walk. Returns false when `root` could not be opened.
bool forEachVisibleFile(const QString& root, const std::function<bool(const VeskDeviceSyncFileEntry&)>& visit);

} // namespace vesk
