#pragma once

#include <QWidget>

namespace vesk {

class AppState;

// The queue as the main window shows it: the view-mode menu, the search
// field and the playlist table.
class PlaylistPanel : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistPanel(AppState& state, QWidget* parent = nullptr);

private:
    AppState& m_state;
};

} // namespace vesk
