#pragma once

#include <QList>
#include <QString>

namespace vesk {

// One change the folder watcher reports under a watched folder.
struct WatchedFolderPathChange {
    QString path;
    bool exists = false;
    bool mayAffectDescendants = false;
};

using WatchedFolderPathChanges = QList<WatchedFolderPathChange>;

} // namespace vesk
