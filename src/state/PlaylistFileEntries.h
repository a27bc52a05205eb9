#pragma once

#include <QList>
#include <QUrl>

namespace vesk {

// Largest playlist file that is read, in bytes.
inline constexpr qint64 kMaxPlaylistFileBytes = 64'000'000;

// The local files that the playlist file at `url` names, in playlist order:
// a ".pls" file is read as PLS, any other as M3U. The file must be a regular
// file (not a link) of 1 to kMaxPlaylistFileBytes bytes; its text is read as
// UTF-8 or, when it is not valid UTF-8, as ISO Latin-1. An empty list when
// the URL is not a safe local file URL, the file cannot be read or is too
// large, or the current task is cancelled. Blocking file input.
QList<QUrl> playlistFileEntries(const QUrl& url);

} // namespace vesk
