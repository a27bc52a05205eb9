#pragma once

#include "library/LibraryTrackRecordView.h"
#include "library/browse/LibraryRecordColumns.h"
#include "ui/library/LibraryWindowState.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

// What a snapshot reads of the library beside its records' columns: the
// folders, the playlists and a playlist's members (their positions in the
// records, in member order). The store's own is read on the main thread; a
// copy of the library as it is now may be read on any one thread.
struct LibraryDetailSource {
    QList<PlaylistFolder> folders;
    QList<SavedPlaylist> playlists;
    std::function<QList<qint64>(const SavedPlaylist&)> members;

    static LibraryDetailSource of(const MusicLibraryStore& library);
    // Manual members are looked up in a copy of the library's index, smart
    // ones worked out by an engine of the copy's own.
    static LibraryDetailSource copyOf(const MusicLibraryStore& library);
};

// Everything a snapshot depends on. The direction does not count while the
// default order is chosen, nor do the picks while the browser is hidden.
struct LibraryDetailRecordsCacheKey {
    // The library's records revision, and the revision of its folders and
    // playlists while the selection reads them (-1 otherwise), so that a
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
    // Whether both are of the same view, whatever the library's revisions.
    bool sameViewAs(const LibraryDetailRecordsCacheKey& other) const;

    friend bool operator==(const LibraryDetailRecordsCacheKey&, const LibraryDetailRecordsCacheKey&) = default;
};

// The computation of a snapshot: the records of the sidebar selection,
// narrowed by the column browser's picks, then by the search, then sorted
// stably (ties by title, always ascending; sorted by album, the records of
// one album go as in the standard order, as the album plays). Main thread;
// reads the store and the columns of its current revision.
namespace LibraryDetailSnapshot {

// Each column-browser list holds at most this many values.
constexpr int kMaxBrowserValues = 2000;

// `selectionOrder`, when given, receives the positions of the selection's
// records in their default order, before the picks, the search and the sort.
LibraryDetailRecordsSnapshot compute(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    LibraryRecordColumns& columns, QList<qint64>* selectionOrder = nullptr);
// The same over the records the columns follow, which `source` is of; any
// thread that owns the columns.
LibraryDetailRecordsSnapshot compute(const LibraryDetailSource& source, const LibraryDetailRecordsCacheKey& key,
    LibraryRecordColumns& columns, QList<qint64>* selectionOrder = nullptr);

// Follows the removal of the records `delta` removed in the rows `shown`
// of `key` and its selection's order `base` (positions in the records
// before): they leave both lists, the others take their positions now, so
// that the lists equal those computed afresh over the records left. False
// when that does not hold: the column browser shows (it may lose a value),
// or a smart playlist the selection shows keeps a number of members and
// lost one (another takes its place). The lists may have changed then.
bool followRemovals(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    const LibraryRecordChanges::Delta& delta, QList<qint64>& shown, QList<qint64>& base);

// Follows a change of a few records (`delta`'s changed ones: changed in
// place, relinked, or added at the end) in the rows `shown` of `key` and
// its selection's order `base`, both already brought to the positions now
// (followRemovals), when the selection is All Songs or a file folder: each
// changed record leaves both lists and comes back at its place, found by
// halving, where it belongs now, so that the lists equal those computed
// afresh. `before` holds the records as they were. False, with nothing
// changed, for any other selection or change (one that changes the column
// browser's lists, or columns not built).
bool followInStandardOrder(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    const LibraryRecordList& before, const LibraryRecordChanges::Delta& delta, QList<qint64>& shown,
    QList<qint64>& base, LibraryRecordColumns& columns);

// Whether the columns hold every text the snapshot of `key` reads, so that
// computing it builds none.
bool hasColumnsFor(const LibraryDetailRecordsCacheKey& key, const LibraryRecordColumns& columns);

// Whether the columns hold the members of every smart playlist the
// snapshot of `key` shows, as the library's playlists are now, so that
// computing it asks the library's engine for none.
bool hasSmartMembersFor(
    const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key, const LibraryRecordColumns& columns);

// Positions (in the library's list) of the selection's records in their
// default order.
QList<qint64> sidebarPositions(
    const MusicLibraryStore& library, const std::optional<LibrarySidebarSelection>& selection, LibraryRecordColumns& columns);
QList<qint64> sidebarPositions(const LibraryDetailSource& source,
    const std::optional<LibrarySidebarSelection>& selection, LibraryRecordColumns& columns);

// What records of the library changed in place from `before` to what the
// library holds now (pairs of a position and the record that was there) do
// to the snapshot of `key`: nothing (the same records in the same order,
// the same column-browser lists), only the sort places of the records in
// `sortMoved` (the same records otherwise; the selection's order, the
// picks and the search read nothing that changed), or more.
enum class RecordChangeEffect { none, sortPlaces, other };
RecordChangeEffect effectOfChanges(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    const QList<std::pair<qsizetype, LibraryTrackRecord>>& before, std::vector<qsizetype>& sortMoved);
// Puts the records at `moved` that `shown` holds in their places anew:
// `shown` is sorted by the key's sort from the selection's order `base`,
// the records at `moved` having changed only what the sort reads.
void placeAnew(QList<qint64>& shown, const QList<qint64>& base, const std::vector<qsizetype>& moved,
    const LibraryDetailRecordsCacheKey& key, LibraryRecordColumns& columns);

} // namespace LibraryDetailSnapshot

// Keeps the last snapshot and its key; a request with an equal key gets the
// kept snapshot without any work. After a few records changed in place, a
// request for the same view keeps the snapshot's order when the changes
// cannot have moved it, or moves only the changed records when they
// changed what the sort reads and nothing else the view reads.
class LibraryDetailRecordsCache {
public:
    const LibraryDetailRecordsSnapshot& snapshot(
        const MusicLibraryStore& library, const LibraryWindowState& state, LibraryRecordColumns& columns);
    // Whether the kept snapshot is that of the state now, without computing
    // one: kept for an equal key, or brought to it after records changed in
    // place.
    bool follows(const MusicLibraryStore& library, const LibraryWindowState& state, LibraryRecordColumns& columns);
    // Takes a snapshot worked out elsewhere (aside) for `key`, over the
    // records of the library's change stamp `stamp`: kept as if computed
    // here, later changes followed from it.
    void take(const LibraryDetailRecordsCacheKey& key, LibraryDetailRecordsSnapshot snapshot,
        QList<qint64> selectionOrder, quint64 stamp);
    // Whether the last request found its snapshot kept.
    bool lastWasReused() const { return m_lastWasReused; }
    // Whether the last request kept the snapshot's order and took only the
    // records changed in place.
    bool lastWasFollowed() const { return m_lastWasFollowed; }
    // The last snapshot and its key, if any.
    const LibraryDetailRecordsSnapshot* kept() const { return m_key ? &m_snapshot : nullptr; }
    const std::optional<LibraryDetailRecordsCacheKey>& keptKey() const { return m_key; }
    // The library's change stamp of the records the kept snapshot shows.
    quint64 keptStamp() const { return m_stamp; }

private:
    // Takes the records changed since the kept snapshot: the removed ones
    // leave it, then those changed in place where they leave its order as
    // it is or move only in the sort, else, on All Songs and a file folder,
    // any few changed, relinked or added records; false otherwise.
    bool followChanges(
        const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key, LibraryRecordColumns& columns);
    // `positions`: the rows, at the positions now.
    bool followInPlace(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
        const LibraryRecordChanges::Delta& delta, QList<qint64>& positions, const QList<qint64>& base,
        LibraryRecordColumns& columns);

    std::optional<LibraryDetailRecordsCacheKey> m_key;
    LibraryDetailRecordsSnapshot m_snapshot;
    // The selection's records in their default order, as the snapshot
    // was computed from.
    QList<qint64> m_selectionOrder;
    // The library's change stamp of the records the snapshot shows.
    quint64 m_stamp = 0;
    bool m_lastWasReused = false;
    bool m_lastWasFollowed = false;
};

} // namespace vesk
