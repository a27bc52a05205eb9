#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace vesk {

class AppState;
class MusicLibraryStore;
class PlaylistTableView;

// The queue as the main window shows it: a header with the view-mode menu
// and the number of queue entries, the search field, and the playlist
// table. It keeps no state of its own: everything it shows is read from the
// state when the state announces a change, and every control calls a state
// operation.
//
// In the compact layout (chosen by the main window) its insets are smaller,
// it may be as narrow as the window and a button in its header hides it.
class PlaylistPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRegularMinimumWidth = 280;
    static constexpr int kRegularIdealWidth = 300;
    static constexpr int kRegularMaximumWidth = 320;
    static constexpr int kCompactMinimumHeight = 108;

    // `library` holds the playlists the rows' menus add to.
    PlaylistPanel(AppState& state, const MusicLibraryStore& library, QWidget* parent = nullptr);

    void setCompact(bool compact);
    bool isCompact() const { return m_isCompact; }

    QSize sizeHint() const override;

    PlaylistTableView* table() const { return m_table; }
    QToolButton* viewModeButton() const { return m_viewModeButton; }
    QMenu* viewModeMenu() const { return m_viewModeMenu; }
    QLabel* countLabel() const { return m_countLabel; }
    QLineEdit* searchField() const { return m_searchField; }
    QToolButton* clearSearchButton() const { return m_clearSearchButton; }
    QToolButton* collapseButton() const { return m_collapseButton; }

Q_SIGNALS:
    // "Relink Missing Files…" was chosen; the window runs the relinking.
    void relinkMissingFilesRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeSearchRow();
    void fillViewModeMenu();
    void showViewMode();
    void showTrackCount();
    void showSearchInput();
    void applyLayout();
    void updateSymbols();
    void applyFonts();

    AppState& m_state;
    bool m_isCompact = false;
    QLabel* m_titleSymbol = nullptr;
    QToolButton* m_viewModeButton = nullptr;
    QMenu* m_viewModeMenu = nullptr;
    QLabel* m_countLabel = nullptr;
    QToolButton* m_collapseButton = nullptr;
    QLabel* m_searchSymbol = nullptr;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_clearSearchButton = nullptr;
    PlaylistTableView* m_table = nullptr;
};

} // namespace vesk
