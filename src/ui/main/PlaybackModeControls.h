#pragma once

#include <QWidget>

class QToolButton;

namespace vesk {

class AppState;

// The Shuffle and Repeat buttons. Shuffle switches the mode and starts a
// new shuffle cycle from the current track; Repeat cycles off, all, one.
class PlaybackModeControls : public QWidget {
    Q_OBJECT
public:
    PlaybackModeControls(AppState& state, QWidget* parent = nullptr);

    QToolButton* shuffleButton() const { return m_shuffle; }
    QToolButton* repeatButton() const { return m_repeat; }
    void setCompact(bool compact);

    // The shuffle switch as the button runs it.
    static void toggleShuffle(AppState& state);

private:
    void refresh();

    AppState& m_state;
    QToolButton* m_shuffle;
    QToolButton* m_repeat;
    bool m_compact = false;
};

} // namespace vesk
