#pragma once

#include "ui/library/LibraryWindowState.h"

#include <QString>

namespace vesk {

class MusicLibraryStore;

// The texts the library window shows for its state.
namespace LibraryWindowTexts {

// "All Songs", "Recently Added", ..., a folder's last path component, a
// playlist folder's or playlist's name ("Folder" or "Playlist" once it is
// gone).
QString detailTitle(const std::optional<LibrarySidebarSelection>& selection, const MusicLibraryStore& library);
// "1 track", "2 tracks".
QString trackCount(qint64 count);
// The empty state's message for the search and the column browser's state.
QString emptyStateMessage(const LibraryWindowState& state);
// Five stars, the first `rating` (clamped to 0...5) black.
QString starText(qint64 rating);
// "3 stars".
QString starAccessibleText(qint64 rating);
// The text itself, or an em dash when it is empty.
QString orDash(const QString& text);

} // namespace LibraryWindowTexts

} // namespace vesk
