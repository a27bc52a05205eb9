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

// One rename seen under the watched folders: both halves, with what stood
// at `from` (and below it, for a folder) now at `to`.
struct WatchedFolderMove {
    QString from;
    QString to;

    friend bool operator==(const WatchedFolderMove&, const WatchedFolderMove&) = default;
};

// One batch of the watcher: the changed paths, each once, sorted; and the
// renames among them in the order they were made. Only that order tells
// where each file ends when names are reused within the batch (two names
// swapped through a third, a file renamed and then its folder).
struct WatchedFolderPathChanges : QList<WatchedFolderPathChange> {
    using QList<WatchedFolderPathChange>::QList;
    WatchedFolderPathChanges() = default;
    WatchedFolderPathChanges(QList<WatchedFolderPathChange> changes)
        : QList<WatchedFolderPathChange>(std::move(changes))
    {
    }

    QList<WatchedFolderMove> moves;
};

} // namespace vesk
