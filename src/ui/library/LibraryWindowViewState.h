#pragma once

#include "core/VeskOperationSlot.h"
#include "library/browse/LibraryRecordColumns.h"
#include "ui/library/LibraryDetailSnapshot.h"
#include "ui/library/LibraryPlaylistTree.h"
#include "ui/library/LibrarySidebarSummary.h"
#include "ui/library/LibraryWindowState.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

class LibrarySearchCommit;
class MusicLibraryStore;

// What the library window holds while it is open, with the work it does
// for it: the window's state (LibraryWindowState), the rows the track list
// shows, the sidebar's summary and playlist counts, the status of the
// header, and the work done aside for a large library. It reads the
// library through caches kept per revision, so that repainting or
// re-reading costs nothing until something changes, and a change of a few
// records (a play, an edit) updates only those rows. No widget: the window
// shows what it holds and forwards what the user does.
//
// From kPreparedAsideRecords records on, the file locations, the texts that
// sorts and searches read, the smart playlists' members and the
// playlists' counts are worked out on a pool thread, once per records
// revision (the counts once per playlist as it is), so that opening and
// typing never wait for them: a search, sort or switch that needs texts not
// there yet keeps the rows shown until they arrive, and the header says
// it is searching meanwhile; a count not there yet is left out of its row.
// A change of the records that cannot be followed at the records it
// touched (every record relinked, thousands edited, a smart playlist's
// members to be worked out anew) has the rows of the view shown worked out
// there too: the list keeps its rows meanwhile, and the actions take none
// of them. Closing the window (destruction) stops that work and its late
// results change nothing.
//
// The selection is a set of record ids: a search or a sidebar switch hides
// rows but keeps their ids selected, and every action on "the selected
// records" takes only those that are displayed. Main thread only.
class LibraryWindowViewState : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kPreparedAsideRecords = 50000;
    // Manual playlists are counted at once, not aside, while those lacking
    // a count hold this many member ids in all (a new or edited playlist).
    static constexpr qsizetype kCountedAtOnceMemberIDs = 20000;
    // ... and while no more than this many playlists lack a count.
    static constexpr qsizetype kCountedAtOncePlaylists = 4;

    // A playlist-tree row with the playlist's record count (a folder's
    // count is its number of playlists); none while it is worked out aside.
    struct PlaylistRow {
        LibrarySidebarEntry entry;
        std::optional<qint64> count;
    };

    explicit LibraryWindowViewState(MusicLibraryStore& library, QObject* parent = nullptr);
    ~LibraryWindowViewState() override;

    MusicLibraryStore& library() const { return m_library; }
    const LibraryWindowState& state() const { return m_state; }

    // ---- What the user chooses ----
    void selectSidebar(const std::optional<LibrarySidebarSelection>& selection);
    void setSelectedTrackIDs(const QSet<QString>& ids);
    // The list's rows were chosen as `chosen`: a plain choice is the whole
    // selection; an extending one (Ctrl or Shift) keeps the selected ids the
    // list does not show.
    void chooseShownRecords(const QSet<QString>& chosen, bool extending);
    void commitSearch(const QString& text);
    // The search box's text as typed: it is committed once it stood still
    // (LibrarySearchCommit). From the first key on, the rows shown are no
    // longer those asked for, so the actions take none until the typed
    // search's rows show (or the text is back to the one committed).
    void typeSearch(const QString& text);
    const LibrarySearchCommit& searchCommit() const { return *m_searchCommit; }
    void setSortOption(LibrarySortOption option);
    void setSortAscending(bool ascending);
    void setShowsColumnBrowser(bool shows);
    void pickGenre(std::optional<QString> genre);
    void pickArtist(std::optional<QString> artist);
    void pickAlbum(std::optional<QString> album);
    void setDisplayMode(LibraryDisplayMode mode);

    // ---- What the window shows ----
    // Brings everything up to date with the state and the library now
    // (the library's changes are followed on the next turn by themselves).
    void refresh();
    void scheduleRefresh();
    // The rows the track list shows: those of the state, or while it waits
    // for texts worked out aside, those of the view before (none before the
    // first rows).
    const LibraryTrackRecordView& shownRecords() const { return m_shown; }
    // The rows shown whose records are selected, as runs of rows (first,
    // last), in order.
    QList<std::pair<int, int>> selectedRowRuns() const;
    // The column browser's lists for the rows shown; none while hidden.
    const std::optional<LibraryColumnBrowserSnapshot>& shownColumnBrowser() const { return m_shownBrowser; }
    // The key of the rows shown; none before the first rows.
    const std::optional<LibraryDetailRecordsCacheKey>& shownKey() const { return m_shownKey; }
    // Whether the list shows the rows of the current state and library.
    bool showsState() const;
    // Whether the actions may take the rows shown: they are those of the
    // state, and no search typed since waits for its commit.
    bool rowsAreCurrent() const;
    // Whether texts or counts are still being worked out aside.
    bool isPreparingAside() const;
    // What the header says under its title: the number of rows shown, or,
    // while the list waits for its rows, that it is searching (a search) or
    // loading (the first rows).
    QString statusText() const;
    // Whether the detail area shows its empty state: the state's rows are
    // shown, and there are none.
    bool showsEmptyState() const;
    // The snapshot of the state, or the one shown while that waits.
    const LibraryDetailRecordsSnapshot& snapshot();

    // ---- The records actions take ----
    // The displayed records that are selected, in display order, or every
    // displayed record while nothing is selected; none while the rows are
    // not current.
    LibraryTrackRecordView actionRecords();
    // The displayed records of these ids, in display order.
    LibraryTrackRecordView displayedRecordsWithIDs(const QSet<QString>& ids);
    // The displayed records that are selected, in display order; none while
    // nothing is selected.
    LibraryTrackRecordView shownSelectedRecords();
    // What the clicked row's action takes: the selection when the row is
    // selected, else the row alone.
    QSet<QString> idsForRow(const QString& clickedID) const;
    // Removes the displayed records of `ids` from the playlist; ids the
    // search hides stay members.
    void removeFromPlaylist(const QSet<QString>& ids, const QUuid& playlistID);
    // The playlist selected in the sidebar when it is a manual (or a smart)
    // one.
    std::optional<QUuid> selectedManualPlaylist() const;
    std::optional<SavedPlaylist> selectedSmartPlaylist() const;

    // ---- Sidebar ----
    const LibrarySidebarSummary& sidebarSummary() const { return m_sidebarSummary; }
    const QList<PlaylistRow>& playlistRows() const { return m_playlistRows; }

Q_SIGNALS:
    // The list shows other rows: the shown records and the column browser.
    void rowsReplaced();
    // The rows shown stay but those at `rows` (rows before, ascending),
    // whose records were removed; rowMoved and rowsEdited may follow.
    void rowsRemoved(const QList<int>& rows);
    // The rows shown stay but one, which moved from row `from` to row `to`
    // (a record whose sort value was edited); rowsEdited follows.
    void rowMoved(int from, int to);
    // The rows shown stay, with the records at these rows changed in place.
    void rowsEdited(const QList<int>& rows);
    void selectionChanged();
    // The selected ids followed their records to the ids a relink gave
    // them: the rows shown (perhaps those before the relink, until its rows
    // show) stay selected as they are.
    void selectionFollowed();
    void sidebarSummaryChanged();
    void playlistRowsChanged();
    // Anything else the window shows may have changed (titles, the status,
    // what the actions take); sent at the end of every refresh.
    void changed();

private:
    bool isLargeLibrary() const;
    bool isPreparedForRecords() const;
    bool isPreparingColumns() const;
    // Whether the list keeps what it shows while the texts the state needs
    // are worked out aside.
    bool waitsForColumns();
    // Whether the list keeps what it shows while the rows of its view over
    // the records now are worked out aside: a large library's records
    // changed so that the rows cannot be followed here, and working them
    // out here would build texts (every record relinked, thousands edited)
    // or have the library's engine work out a smart playlist's members. The
    // rows come with the texts worked out aside when that is under way, or
    // are worked out on their own.
    bool waitsForRowsAside();
    // The rows worked out aside for `key` over the records of `stamp`, kept
    // when the state still shows that view and nothing newer is kept.
    struct AsideRows {
        LibraryDetailRecordsCacheKey key;
        LibraryDetailRecordsSnapshot snapshot;
        QList<qint64> selectionOrder;
        quint64 stamp = 0;
    };
    void takeRowsAside(AsideRows&& rows);
    // Works out the rows of `key` over the records now on the pool, with
    // texts of their own, unless that runs already.
    void workOutRowsAside(const LibraryDetailRecordsCacheKey& key);
    // The selected ids follow the records a relink gave new ids.
    void followRelinkedSelection(const QHash<QString, QString>& newIDByOldKey);
    // Whether the rows shown are of the library's records now.
    bool showsCurrentRecords() const;
    // Follows the library's records with the columns, noting whether the
    // change was one of records in place.
    void followRecords();
    void refreshSidebarSummary();
    // The "Library" counts of the current records, without file locations.
    LibrarySidebarSummary libraryCounts();
    void refreshRows();
    void refreshPlaylistRows();
    void prepareAside();
    // Counts the playlists of the current library lacking a count, aside.
    void countAside(QList<SavedPlaylist> playlists);
    void takeSummary(qint64 revision, LibrarySidebarSummary summary);

    MusicLibraryStore& m_library;
    LibraryWindowState m_state;
    LibrarySearchCommit* m_searchCommit = nullptr;
    LibraryRecordColumns m_columns;
    LibrarySidebarSummaryCache m_summaryCache;
    LibraryDetailRecordsCache m_detailCache;
    LibrarySidebarEntriesCache m_sidebarEntries;

    // The records revisions from which on the records changed in place
    // only, no file added or relinked (what was worked out aside for them
    // can be brought up to date), and from which on they are the same files
    // (ids and paths).
    qint64 m_followedSince = -1;
    qint64 m_sameFilesSince = -1;
    // The records revision at which the columns were last dropped whole (a
    // change of more records than are followed one by one): rows of a
    // revision before it are not worked out anew here, at any cost.
    qint64 m_columnsDroppedAt = -1;

    LibraryTrackRecordView m_shown;
    // The library's change stamp of the records shown.
    quint64 m_shownStamp = 0;
    std::optional<LibraryColumnBrowserSnapshot> m_shownBrowser;
    std::optional<LibraryDetailRecordsCacheKey> m_shownKey;
    LibrarySidebarSummary m_sidebarSummary;
    // The "Library" counts, and the records revision they are of.
    struct Counts {
        qint64 revision = 0;
        qint64 mostPlayed = 0;
        qint64 favorites = 0;
    };
    std::optional<Counts> m_counts;
    std::optional<qint64> m_sidebarRevision;
    QList<PlaylistRow> m_playlistRows;
    std::optional<qint64> m_playlistRowsRevision;
    bool m_refreshQueued = false;

    VeskOperationSlot m_preparation;
    std::optional<qint64> m_preparingRevision;
    // Whether the work aside under way brings the rows of the view shown.
    bool m_preparationBringsRows = false;
    VeskOperationSlot m_rowsAside;
    std::optional<LibraryDetailRecordsCacheKey> m_rowsAsideKey;
    VeskOperationSlot m_counting;
    std::optional<qint64> m_countingRevision;
};

} // namespace vesk
