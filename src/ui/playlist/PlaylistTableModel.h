#pragma once

#include "state/appstate/AppState.h"
#include "state/queue/QueueModes.h"
#include "ui/playlist/PlaylistRowMap.h"
#include "state/search/PlaylistTableSearch.h"
#include "ui/playlist/PlaylistTrackReference.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;

namespace vesk {

// The playback queue as the playlist table shows it: every entry in queue
// order, the entries of a view mode in the order the state gives, or the
// entries that match the playlist search. One column; each row is one queue
// entry.
//
// The model does no work at the moment the state publishes a change: it
// notes that something changed and queues one main-thread update, which
// compares the state with what it saw last and then either resets the model
// (the queue, its view lists, the search text, the view mode or the number
// of tracks changed), or refreshes only the rows of the previous and the new
// current entry. Any number of changes before that update runs cost one
// reset. A search runs in the background; until its result is applied the
// table keeps the rows it had, and the switch to the result happens inside
// one model reset. The texts a search matches are folded once per queue
// content, from the moment something is typed.
//
// Rows answer from the queue as of the last reset, so the row count and
// what each row shows never change between two resets. An action on a row
// carries the entry's index and track id (reference) and takes effect only
// while the queue still holds that track at that index.
// Main thread only; the state is held weakly.
class PlaylistTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        TrackIDRole = Qt::UserRole + 1,
        QueueIndexRole,
        // "Missing: " and the file path for a missing file, else the subtitle.
        SubtitleRole,
        IsAvailableRole,
        IsCurrentRole,
        IsPlayingRole,
    };

    explicit PlaylistTableModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    AppState* appState() const { return m_state; }
    const PlaylistRowMap& rows() const { return m_rows; }
    // The entry a row shows; none outside the rows.
    std::optional<PlaylistTrackReference> reference(int row) const { return m_rows.reference(row); }
    // The row that shows the state's current entry, when one does.
    std::optional<int> currentRow() const;

    // Rows can be dragged to a new place only in the plain queue view: no
    // search text, the view mode `playlist`, and rows that show the queue in
    // its order.
    bool isReorderingAllowed() const;
    // The drag data of an entry a row showed; none when it cannot be
    // dragged now.
    std::unique_ptr<QMimeData> dragData(const PlaylistTrackReference& shown) const;
    // Moves the entry that `data` names in front of the entry shown at
    // `dropRow` (the row count appends). Refused (false, nothing changes)
    // for unreadable data, an entry no longer at its index, reordering not
    // allowed, or a drop next to the entry itself.
    bool dropRow(const QMimeData& data, int dropRow);

    bool isUpdateQueued() const { return m_updateQueued; }
    bool isSearching() const { return m_search.isRunning(); }
    // The queue content revision the kept search texts were folded for.
    qint64 searchIndexRevision() const { return m_search.index().revision(); }

Q_SIGNALS:
    // The view should select the current row (or nothing when it is not
    // shown) and, with `scroll`, bring it into view.
    void selectionUpdateRequested(bool scroll);

private:
    void noteStateChange();
    void applyPendingUpdate();
    // Decides the rows for the state as it is now: resets at once and
    // answers true, or starts a search that resets later and answers false.
    bool refreshRows(AppState& state);
    void resetRows(PlaylistRowMap rows);
    void applySearchResult(QList<qsizetype> matches);
    void refreshCurrentRows(std::optional<qsizetype> previous, std::optional<qsizetype> current);
    void detach();
    static bool isTyping(const AppState& state);

    QPointer<AppState> m_state;
    PlaylistRowMap m_rows;
    PlaylistTableSearch m_search;
    bool m_updateQueued = false;
    bool m_isApplyingUpdate = false;

    // What the last full refresh saw.
    qint64 m_lastPlaylistRevision = -1;
    qint64 m_lastPlaylistIndexRevision = -1;
    QString m_lastSearchText;
    PlaylistViewMode m_lastViewMode = PlaylistViewMode::playlist;
    qsizetype m_lastTrackCount = -1;
    // What the last update saw.
    std::optional<qsizetype> m_lastCurrentIndex;
    bool m_lastIsPlaying = false;
};

} // namespace vesk
