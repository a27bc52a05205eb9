#pragma once

#include <QString>
#include <QStringView>

namespace vesk::LibraryFileIdentity {

// What tells a file apart from another on the same system whatever its
// name: its device, its inode and its size, as "device:inode:size" in
// decimal digits. Empty when nothing is there to look at. A rename keeps it;
// a file written anew (a converter's copy renamed over it) has another.
QString at(const QString& path);

// Whether `identity` has the form `at` gives.
bool isWellFormed(QStringView identity);

} // namespace vesk::LibraryFileIdentity
