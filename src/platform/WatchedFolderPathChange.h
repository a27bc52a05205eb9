#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace vesk {

// One change the folder watcher reports under a watched folder.
struct WatchedFolderPathChange {
    WatchedFolderPathChange() = default;
    WatchedFolderPathChange(QString changedPath, bool existsNow, bool mayAffectBelow, QString movedFromPath = {})
        : path(std::move(changedPath))
        , exists(existsNow)
        , mayAffectDescendants(mayAffectBelow)
        , movedFrom(std::move(movedFromPath))
    {
    }

    QString path;
    bool exists = false;
    bool mayAffectDescendants = false;
    // For a path that something was moved to from another path under the
    // watched folders (a file renamed, a folder moved with all it holds):
    // that path, reported gone in the same list. Empty for anything else.
    QString movedFrom;
};

using WatchedFolderPathChanges = QList<WatchedFolderPathChange>;

} // namespace vesk
