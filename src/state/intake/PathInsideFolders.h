#pragma once

#include <QSet>
#include <QString>

namespace vesk {

// Whether one of `path`'s ancestors (never the path itself) is in
// `folderPaths`. With "/" in the set every absolute path is inside; a
// relative path never is.
bool pathIsInsideAnyFolder(const QString& path, const QSet<QString>& folderPaths);

} // namespace vesk
