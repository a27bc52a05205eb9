#pragma once

#include "ui/common/ChoiceListPopup.h"
#include "ui/common/UtilityWindowOpener.h"
#include "ui/library/LibraryDetailSnapshot.h"
#include "ui/library/LibraryPlaylistActions.h"
#include "ui/library/LibraryPlaylistTree.h"
#include "ui/library/LibraryWindowViewState.h"

#include <QWidget>

class QBoxLayout;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace vesk {

class AppState;
class EmptyStateView;
class InlineRenameField;
class LibraryAlbumGrid;
class LibraryColumnBrowser;
class LibrarySidebarModel;
class LibraryTrackTableModel;
class MusicLibraryStore;

// The library window: a toolbar, the sidebar of library lists and file
// locations, and the detail area with its header, the optional column
// browser and the track list (or its empty state). It shows what its
// LibraryWindowViewState holds and forwards what the user does to it; the
// sheets, menus and the sidebar's rename in place are its own.
// Main thread only.
class LibraryManagerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 560;
    static constexpr qsizetype kPreparedAsideRecords = LibraryWindowViewState::kPreparedAsideRecords;
    static constexpr qsizetype kCountedAtOnceMemberIDs = LibraryWindowViewState::kCountedAtOnceMemberIDs;

    LibraryManagerView(
        AppState& state, MusicLibraryStore& library, UtilityWindowOpener opener, QWidget* parent = nullptr);
    ~LibraryManagerView() override;

    LibraryWindowViewState& viewState() const { return *m_window; }
    const LibraryWindowState& state() const { return m_window->state(); }
    // The displayed records that are selected, in display order, or every
    // displayed record while nothing is selected.
    LibraryTrackRecordView actionRecords() { return m_window->actionRecords(); }

    // ---- What the user does, as the controls do it ----
    void selectSidebar(const std::optional<LibrarySidebarSelection>& selection) { m_window->selectSidebar(selection); }
    void setSelectedTrackIDs(const QSet<QString>& ids) { m_window->setSelectedTrackIDs(ids); }
    void commitSearch(const QString& text) { m_window->commitSearch(text); }
    void setSortOption(LibrarySortOption option) { m_window->setSortOption(option); }
    void setSortAscending(bool ascending) { m_window->setSortAscending(ascending); }
    void setShowsColumnBrowser(bool shows) { m_window->setShowsColumnBrowser(shows); }
    // The row menu for these record ids (the selection when the clicked row
    // is selected, else the clicked row; empty when no row was hit).
    QMenu* trackContextMenu(const QSet<QString>& ids, QWidget* parent);
    // Replaces the queue with the displayed records of these ids and plays
    // the first.
    void playTracks(const QSet<QString>& ids);

    // The header's "Edit"/"Batch Edit": none does nothing, one record opens
    // the track editor, more the batch editor. "Info" inspects the selected
    // record when it is the only one the list shows.
    void editRecords(const LibraryTrackRecordView& records);
    void inspectSelectedRecord();

    // Whether texts are still being worked out aside for the current library.
    bool isPreparingAside() const { return m_window->isPreparingAside(); }
    // Whether the track list shows the rows of the current state and
    // library; false while a search or sort waits for texts being worked
    // out aside (the list keeps its rows meanwhile).
    bool showsState() const { return m_window->showsState(); }

    // ---- Playlists and the album grid (LibraryManagerViewPlaylists.cpp) ----
    void setDisplayMode(LibraryDisplayMode mode) { m_window->setDisplayMode(mode); }
    // The sheets of the toolbar and the header, window-modal.
    void presentNewPlaylist();
    void presentNewSmartPlaylist();
    void presentSaveQueuePlaylist();
    void presentNewFolder();
    void editSmartPlaylistRules(const SavedPlaylist& playlist);
    // The smart playlist selected in the sidebar, if any.
    std::optional<SavedPlaylist> selectedSmartPlaylist() const { return m_window->selectedSmartPlaylist(); }
    // The sidebar's bottom bar: a new playlist, selected and being renamed;
    // the delete confirmation; the rename of the selection.
    void createPlaylistInline();
    void requestDeleteSelection();
    void renameSelection();
    void beginInlineRename(const LibrarySidebarRename& rename);
    void commitInlineRename();
    void cancelInlineRename();
    const std::optional<LibrarySidebarRename>& inlineRename() const { return m_inlineRename; }
    InlineRenameField* inlineRenameField() const { return m_renameField; }
    // The manual playlist whose row is under a drag.
    std::optional<QUuid> dropTargetPlaylistID() const { return m_dropTargetPlaylistID; }
    void setDropTargetPlaylist(std::optional<QUuid> playlistID);
    // Dropped payload bytes for a playlist: the ids are added on the main
    // thread's next turn and the highlight cleared; bytes that do not decode
    // or hold no id change nothing.
    void acceptDroppedTrackData(const QByteArray& bytes, const QUuid& playlistID);
    // The album grid's card menu.
    QMenu* albumMenu(int card, QWidget* parent);

    QToolButton* newPlaylistButton() const { return m_newPlaylistButton; }
    QToolButton* smartPlaylistButton() const { return m_smartButton; }
    QToolButton* saveQueueButton() const { return m_saveQueueButton; }
    QToolButton* newFolderButton() const { return m_newFolderButton; }
    QToolButton* sidebarAddButton() const { return m_sidebarAddButton; }
    QToolButton* sidebarDeleteButton() const { return m_sidebarDeleteButton; }
    QToolButton* sidebarRenameButton() const { return m_sidebarRenameButton; }
    QLabel* playlistCountLabel() const { return m_playlistCountLabel; }
    QPushButton* editRulesButton() const { return m_editRulesButton; }
    LibraryAlbumGrid* albumGrid() const { return m_albumGrid; }

    // ---- Parts, for tests ----
    QTableView* trackTable() const { return m_table; }
    LibraryTrackTableModel* trackModel() const { return m_trackModel; }
    QListView* sidebar() const { return m_sidebar; }
    LibrarySidebarModel* sidebarModel() const { return m_sidebarModel; }
    QLineEdit* searchField() const { return m_searchField; }
    EmptyStateView* emptyState() const { return m_emptyState; }
    LibraryColumnBrowser* columnBrowser() const { return m_columnBrowser; }
    QLabel* detailTitleLabel() const { return m_titleLabel; }
    QLabel* trackCountLabel() const { return m_countLabel; }
    QPushButton* playButton() const { return m_playButton; }
    QPushButton* addToQueueButton() const { return m_queueButton; }
    QToolButton* addToPlaylistButton() const { return m_playlistButton; }
    QToolButton* viewMenuButton() const { return m_viewButton; }
    QToolButton* exportButton() const { return m_exportButton; }
    QToolButton* editButton() const { return m_editButton; }
    QToolButton* infoButton() const { return m_infoButton; }

private:
    QWidget* makeToolbar();
    QWidget* makeSidebar();
    QWidget* makeDetailArea();
    QMenu* makeViewMenu();
    // Brings every part up to date with what the window state holds.
    void showState();
    void showSelectionInTable();
    void takeSelectionFromTable();
    void updatePreviewButton();
    // One choice per manual playlist, in library order, adding the records.
    QList<ChoiceListPopup::Choice> addToPlaylistChoices(const QList<QString>& ids);
    QList<ChoiceListPopup::Choice> addToPlaylistChoices(const LibraryTrackRecordView& records);
    // The header's button keeps its menu while the playlists are few.
    void updateAddToPlaylistButton();
    void addRecords(const QList<QString>& ids, const QUuid& playlistID);
    void playOrQueue(const LibraryTrackRecordView& records, bool playNow);
    void revealInFileManager(const LibraryTrackRecord& record);

    // Playlists and the album grid (LibraryManagerViewPlaylists.cpp).
    void addPlaylistToolbarButtons(QBoxLayout* row, QWidget* bar);
    QWidget* withSidebarBottomBar(QWidget* sidebar);
    QPushButton* makeEditRulesButton(QWidget* header);
    QWidget* makeAlbumGrid(QWidget* parent);
    void refreshPlaylistParts();
    // The sidebar's playlist rows, from the window state's.
    void showPlaylistRows();
    void placeRenameField();
    void endInlineRename();
    // Brings the sidebar up to date and scrolls the row of `key` into view
    // (a new folder or playlist may sort far below what the sidebar shows).
    void revealSidebarRow(const QString& key);
    void presentSheet(QDialog* sheet);
    std::optional<QUuid> manualPlaylistAtSidebarPoint(const QPoint& point) const;

    AppState& m_appState;
    MusicLibraryStore& m_library;
    UtilityWindowOpener m_opener;
    LibraryWindowViewState* m_window = nullptr;
    bool m_applyingSelection = false;

    // The Play or Add pressed last, while its records are looked at.
    QUuid m_pendingSelection;
    QPushButton* m_previewButton = nullptr;
    QToolButton* m_exportButton = nullptr;
    QLineEdit* m_searchField = nullptr;
    QListView* m_sidebar = nullptr;
    LibrarySidebarModel* m_sidebarModel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    QToolButton* m_viewButton = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_queueButton = nullptr;
    QToolButton* m_playlistButton = nullptr;
    QMenu* m_playlistMenu = nullptr;
    QToolButton* m_editButton = nullptr;
    QToolButton* m_infoButton = nullptr;
    // Enables the header's actions for the records they would act on.
    void updateActionButtons();
    QWidget* m_browserRow = nullptr;
    LibraryColumnBrowser* m_columnBrowser = nullptr;
    QStackedWidget* m_content = nullptr;
    EmptyStateView* m_emptyState = nullptr;
    QTableView* m_table = nullptr;
    LibraryTrackTableModel* m_trackModel = nullptr;

    // Playlists and the album grid.
    std::optional<LibraryDetailRecordsCacheKey> m_albumGroupsKey;
    std::optional<LibrarySidebarRename> m_inlineRename;
    InlineRenameField* m_renameField = nullptr;
    std::optional<QUuid> m_dropTargetPlaylistID;
    QToolButton* m_newPlaylistButton = nullptr;
    QToolButton* m_smartButton = nullptr;
    QToolButton* m_saveQueueButton = nullptr;
    QToolButton* m_newFolderButton = nullptr;
    QToolButton* m_sidebarAddButton = nullptr;
    QToolButton* m_sidebarDeleteButton = nullptr;
    QToolButton* m_sidebarRenameButton = nullptr;
    QLabel* m_playlistCountLabel = nullptr;
    QPushButton* m_editRulesButton = nullptr;
    LibraryAlbumGrid* m_albumGrid = nullptr;
    QAction* m_tracksLayoutAction = nullptr;
    QAction* m_albumsLayoutAction = nullptr;
};

} // namespace vesk
