/*
 * Sets up the main window at 960 by 600, with a playlist panel over the caller's state as its
 * centre.
 */
#include "ui/MainWindow.h"

#include "ui/PlaylistPanel.h"

namespace vesk {

MainWindow::MainWindow(AppState& state, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
{
    setWindowTitle(QStringLiteral("Vesk"));
    m_playlistPanel = new PlaylistPanel(state, this);
    setCentralWidget(m_playlistPanel);
    resize(960, 600);
}

} // namespace vesk
