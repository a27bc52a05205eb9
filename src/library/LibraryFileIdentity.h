#pragma once

#include <QString>
#include <QStringView>

namespace vesk::LibraryFileIdentity {

// What tells a file apart from another on the same system whatever its
// name: its device, its inode, its size and the time it was last written
// (in nanoseconds), as "device:inode:size:modified" in decimal digits.
// Empty when nothing is there to look at. A rename keeps it; a file written
// anew (a converter's copy renamed over it) or written to has another. A
// freed inode is handed to the next new file at once, so the inode alone
// tells nothing once the file is gone.
QString at(const QString& path);

// Whether `identity` has the form `at` gives, or that of earlier versions
// (no time written).
bool isWellFormed(QStringView identity);

// Whether the file `found` (as `at` gives it) is the one `recorded` names:
// the same device, inode and size, and the same time written where both
// have one. An empty file is never taken for one (a placeholder a download
// renames its file over).
bool sameFile(QStringView recorded, QStringView found);

} // namespace vesk::LibraryFileIdentity
