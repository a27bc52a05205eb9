#pragma once

#include "ui/library/LibraryDisplayMode.h"
#include "ui/library/LibrarySidebarSelection.h"
#include "library/browse/LibrarySortOption.h"

#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// What the library window shows, as the user left it. A new window starts
// from these values: All Songs, no search, the track list in the default
// order, the column browser hidden. Nothing of it is saved.
struct LibraryWindowState {
    std::optional<LibrarySidebarSelection> sidebarSelection = LibrarySidebarSelection::allSongs();
    // Record ids, not rows: a search or a sidebar switch keeps them.
    QSet<QString> selectedTrackIDs;
    // The committed search text, untrimmed.
    QString searchText;
    LibraryDisplayMode displayMode = LibraryDisplayMode::tracks;
    LibrarySortOption sortOption = LibrarySortOption::defaultOrder;
    bool sortAscending = true;
    bool showsColumnBrowser = false;
    std::optional<QString> selectedBrowserGenre;
    std::optional<QString> selectedBrowserArtist;
    std::optional<QString> selectedBrowserAlbum;

    // The picks depend on each other: a new genre clears the artist and the
    // album, a new artist clears the album.
    void pickGenre(std::optional<QString> genre)
    {
        if (genre == selectedBrowserGenre)
            return;
        selectedBrowserGenre = std::move(genre);
        selectedBrowserArtist.reset();
        selectedBrowserAlbum.reset();
    }
    void pickArtist(std::optional<QString> artist)
    {
        if (artist == selectedBrowserArtist)
            return;
        selectedBrowserArtist = std::move(artist);
        selectedBrowserAlbum.reset();
    }
    void pickAlbum(std::optional<QString> album) { selectedBrowserAlbum = std::move(album); }
};

} // namespace vesk
