#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vesk {

// Largest playlist file that is read, in bytes.
inline constexpr qint64 kMaxPlaylistFileBytes = 64'000'000;

// The paths of the local files that the playlist file at the standardized
// `path` names (standardized, safe), in playlist order: a ".pls" file is
// read as PLS, any other as M3U. The file must be a regular file (not a
// link) of 1 to kMaxPlaylistFileBytes bytes; its text is read as UTF-16
// when it begins with that byte-order mark, else as UTF-8 or, when it is not
// valid UTF-8, as ISO Latin-1. An empty list when the path is
// not safe, the file cannot be read or is too large, or the current task is
// cancelled. Blocking file input.
QStringList playlistFileEntries(const QString& path);

// Whether the playlist file at `path` is read as PLS: the extension of its
// name ("pls" for "/a/List.PLS") is "pls" in lower case. A hidden name
// without another dot (".pls") has no extension.
bool isPLSPlaylistFile(QStringView path);

} // namespace vesk
