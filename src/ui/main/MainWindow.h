#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

class QAction;
class QBoxLayout;

class QVBoxLayout;

namespace vesk {

class AppState;
class DropOverlay;
class ElidedLabel;
class FileDropReceiver;
class MainWindowHeader;
class MainWindowVisibilityTracker;
class MusicLibraryStore;
class PlaybackControlsPanel;
class PlayerCard;
class PlayerEngine;
class PlaylistBar;
class PlaylistPanel;
class TransportControls;

// The one main window, titled "Vesk": a header, the player card beside (or,
// below 760 px of width, above) the playlist panel, and the playback
// controls along the bottom. Files dropped on it are added to the queue
// without playing; the state's error text shows as the "Playback" alert.
// In the compact layout the playlist can give way to a one-line bar. The
// player engine polls its level meters only while this window can be seen.
// Closing it does not quit the program. The state, the engine and the
// library must outlive the window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 760;
    static constexpr int kShortHeight = 470;
    static constexpr int kMinimumContentWidth = 560;
    static constexpr int kMinimumContentHeight = 460;

    MainWindow(AppState& state, PlayerEngine& player, const MusicLibraryStore& library, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppState& appState() const { return m_state; }

    // Compact: the content is narrower than 760 px. Short: compact and at
    // most 470 px high.
    bool isCompact() const { return m_compact; }
    bool isShort() const { return m_short; }

    // The transport actions with their keys (Ctrl+Left, Space, Ctrl+Right),
    // for the main menu to show as well.
    QAction* previousAction() const;
    QAction* playPauseAction() const;
    QAction* nextAction() const;

    MainWindowHeader* header() const { return m_header; }
    PlayerCard* playerCard() const { return m_playerCard; }
    PlaylistPanel* playlistPanel() const { return m_playlistPanel; }
    PlaylistBar* playlistBar() const { return m_playlistBar; }
    PlaybackControlsPanel* controlsPanel() const { return m_controls; }
    FileDropReceiver* dropReceiver() const { return m_dropReceiver; }
    DropOverlay* dropOverlay() const { return m_dropOverlay; }
    QMessageBox* playbackAlert() const { return m_alert; }

Q_SIGNALS:
    // The playlist bar asked for a window large enough to show the
    // playlist (sent only while this window is the active one); the shell's
    // frame keeper grows the window once its placement has finished.
    void expandForPlaylistRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLayoutClass();
    void placeContentArea();
    void refreshPlaylistBar();
    void showErrorMessage();

    AppState& m_state;
    PlayerEngine& m_player;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    MainWindowHeader* m_header = nullptr;
    QWidget* m_scanRow = nullptr;
    ElidedLabel* m_scanRowStatus = nullptr;
    QBoxLayout* m_contentArea = nullptr;
    PlayerCard* m_playerCard = nullptr;
    PlaylistPanel* m_playlistPanel = nullptr;
    PlaylistBar* m_playlistBar = nullptr;
    PlaybackControlsPanel* m_controls = nullptr;
    DropOverlay* m_dropOverlay = nullptr;
    FileDropReceiver* m_dropReceiver = nullptr;
    MainWindowVisibilityTracker* m_visibility = nullptr;
    QPointer<QMessageBox> m_alert;
    bool m_compact = false;
    bool m_short = false;
    bool m_layoutApplied = false;
};

} // namespace vesk
