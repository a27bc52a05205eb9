#pragma once

#include <QMainWindow>

namespace vesk {

class AppState;
class PlaylistPanel;

// The one main window, titled "Vesk": the player area above the playlist
// panel, both over the one AppState. Closing it does not quit the program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppState& state, QWidget* parent = nullptr);

    AppState& appState() const { return m_state; }
    PlaylistPanel* playlistPanel() const { return m_playlistPanel; }

private:
    AppState& m_state;
    PlaylistPanel* m_playlistPanel = nullptr;
};

} // namespace vesk
