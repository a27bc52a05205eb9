#pragma once

#include "ui/playlist/PlaylistTrackReference.h"

#include <memory>

class QMenu;
class QWidget;

namespace vesk {

class AppState;
class MusicLibraryStore;

// The "Track" menu of one playlist row, built fresh from the state of the
// moment: play, favourite, Up Next, the library's manual playlists, reveal,
// copy path, local title, artwork and removal. Every item acts on the entry
// that was clicked (never on the selection), and only while the queue still
// holds that track at that index; otherwise choosing it does nothing.
// `library` holds those playlists; `dialogParent` parents the local-title
// dialog. Main thread only.
class PlaylistContextMenu {
public:
    static constexpr const char* kMenuTitle = "Track";

    // None when the queue no longer holds the referenced entry.
    static std::unique_ptr<QMenu> build(AppState& state, const MusicLibraryStore& library,
        const PlaylistTrackReference& reference, QWidget* dialogParent);
};

} // namespace vesk
