#pragma once

#include <QWidget>

class QAction;

namespace vesk {

class AppState;
class GlyphButton;

// Previous, Play/Pause and Next. Each button runs an action that the main
// menu may show too; the actions carry the key equivalents (Ctrl+Left,
// Space, Ctrl+Right) and are enabled only while the queue holds an
// available track, so a disabled action also ignores its key.
class TransportControls : public QWidget {
    Q_OBJECT
public:
    TransportControls(AppState& state, QWidget* parent = nullptr);

    QAction* previousAction() const { return m_previous; }
    QAction* playPauseAction() const { return m_playPause; }
    QAction* nextAction() const { return m_next; }

    void setCompact(bool compact);

private:
    void refresh();

    AppState& m_state;
    QAction* m_previous;
    QAction* m_playPause;
    QAction* m_next;
    GlyphButton* m_previousButton;
    GlyphButton* m_playPauseButton;
    GlyphButton* m_nextButton;
};

} // namespace vesk
