#pragma once

#include <QToolButton>

class QAction;

namespace vesk {

class AppState;

// The "Audio" menu: Gapless Assist, ReplayGain and Soft Transitions as
// check items, and Refresh Artwork for View.
class AudioEnhancementMenu : public QToolButton {
    Q_OBJECT
public:
    AudioEnhancementMenu(AppState& state, QWidget* parent = nullptr);

    QAction* gaplessAction() const { return m_gapless; }
    QAction* replayGainAction() const { return m_replayGain; }
    QAction* softTransitionsAction() const { return m_softTransitions; }
    QAction* refreshArtworkAction() const { return m_refreshArtwork; }
    void setCompact(bool compact);

private:
    void refresh();

    AppState& m_state;
    QAction* m_gapless;
    QAction* m_replayGain;
    QAction* m_softTransitions;
    QAction* m_refreshArtwork;
};

} // namespace vesk
