#pragma once

#include "library/LibraryTrackRecordView.h"
#include "library/browse/LibraryRecordColumns.h"
#include "ui/library/LibraryWindowState.h"

#include <QStringList>

#include <optional>

namespace vesk {

class MusicLibraryStore;

// The three lists of the column browser.
struct LibraryColumnBrowserSnapshot {
    QStringList genres;
    QStringList artists;
    QStringList albums;

    friend bool operator==(const LibraryColumnBrowserSnapshot&, const LibraryColumnBrowserSnapshot&) = default;
};

// What the detail area shows for one key: the records in display order
// (sharing the library's list, no record copied) and, while the column
// browser is shown, its lists.
struct LibraryDetailRecordsSnapshot {
    std::optional<LibraryColumnBrowserSnapshot> columnBrowser;
    LibraryTrackRecordView displayedRecords;
};

// Everything a snapshot depends on. The direction does not count while the
// default order is chosen, nor do the picks while the browser is hidden.
struct LibraryDetailRecordsCacheKey {
    // The library's records revision, and its revision while the selection
    // reads its folders and playlists as well (-1 otherwise), so that a
    // change of the playlists leaves the other lists as they are.
    qint64 revision = 0;
    qint64 listsRevision = -1;
    std::optional<LibrarySidebarSelection> sidebarSelection;
    QString searchText;
    LibrarySortOption sortOption = LibrarySortOption::defaultOrder;
    bool sortAscending = true;
    bool showsColumnBrowser = false;
    std::optional<QString> selectedBrowserGenre;
    std::optional<QString> selectedBrowserArtist;
    std::optional<QString> selectedBrowserAlbum;

    static LibraryDetailRecordsCacheKey of(const LibraryWindowState& state, const MusicLibraryStore& library);
    // The same for one revision that stands for both.
    static LibraryDetailRecordsCacheKey of(const LibraryWindowState& state, qint64 revision);

    friend bool operator==(const LibraryDetailRecordsCacheKey&, const LibraryDetailRecordsCacheKey&) = default;
};

// The computation of a snapshot: the records of the sidebar selection,
// narrowed by the column browser's picks, then by the search, then sorted
// stably (ties by title, always ascending). Main thread; reads the store and
// the columns of its current revision.
namespace LibraryDetailSnapshot {

// Each column-browser list holds at most this many values.
constexpr int kMaxBrowserValues = 2000;

LibraryDetailRecordsSnapshot compute(
    const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key, LibraryRecordColumns& columns);

// Whether the columns hold every text the snapshot of `key` reads, so that
// computing it builds none.
bool hasColumnsFor(const LibraryDetailRecordsCacheKey& key, const LibraryRecordColumns& columns);

// Positions (in the library's list) of the selection's records in their
// default order.
QList<qint64> sidebarPositions(
    const MusicLibraryStore& library, const std::optional<LibrarySidebarSelection>& selection, LibraryRecordColumns& columns);

} // namespace LibraryDetailSnapshot

// Keeps the last snapshot and its key; a request with an equal key gets the
// kept snapshot without any work.
class LibraryDetailRecordsCache {
public:
    const LibraryDetailRecordsSnapshot& snapshot(
        const MusicLibraryStore& library, const LibraryWindowState& state, LibraryRecordColumns& columns);
    // Whether the last request found its snapshot kept.
    bool lastWasReused() const { return m_lastWasReused; }
    // The last snapshot and its key, if any.
    const LibraryDetailRecordsSnapshot* kept() const { return m_key ? &m_snapshot : nullptr; }
    const std::optional<LibraryDetailRecordsCacheKey>& keptKey() const { return m_key; }

private:
    std::optional<LibraryDetailRecordsCacheKey> m_key;
    LibraryDetailRecordsSnapshot m_snapshot;
    bool m_lastWasReused = false;
};

} // namespace vesk
