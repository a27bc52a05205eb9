#pragma once

#include "VeskResult.h"

#include <QString>

namespace vesk {

// Where Vesk keeps its files. Every folder is created on first use.
namespace VeskAppFolders {

// $XDG_DATA_HOME/Vesk (~/.local/share/Vesk): the state files.
VeskResult<QString> dataDirectory();
// $XDG_CONFIG_HOME/Vesk (~/.config/Vesk): the preferences.
VeskResult<QString> configDirectory();
// $XDG_CACHE_HOME/Vesk (~/.cache/Vesk), as a path only: not created here.
QString cacheDirectoryPath();
// $XDG_CACHE_HOME/Vesk/Temporary: a private folder (mode 0700, owned by the
// user, not a link) for downloads and prepared audio. Never the shared /tmp,
// where another user could plant or claim a name.
VeskResult<QString> privateTemporaryDirectory();
// $XDG_DATA_HOME/Vesk/<name>: a private folder for a writer's journal.
VeskResult<QString> privateDataFolder(const QString& name);

// Creates `path` (and missing parents) and makes sure it is a real folder
// owned by this user with mode 0700.
VeskStatus ensurePrivateDirectory(const QString& path);

} // namespace VeskAppFolders

} // namespace vesk
