#pragma once

#include "ui/common/PanelFrame.h"

class QBoxLayout;

namespace vesk {

class AppState;
class ArtworkOnlineToggle;
class AudioEnhancementMenu;
class AudioOutputMenu;
class PlaybackModeControls;
class StatusPill;
class TransportControls;
class VolumeControl;

// The panel along the bottom of the main window: transport and playback
// modes (and, in the regular layout, the playing pill) on the first row;
// volume, online artwork, the audio options and the output menu on the
// second.
class PlaybackControlsPanel : public PanelFrame {
    Q_OBJECT
public:
    PlaybackControlsPanel(AppState& state, QWidget* parent = nullptr);

    void setCompact(bool compact);

    TransportControls* transport() const { return m_transport; }
    PlaybackModeControls* modes() const { return m_modes; }
    VolumeControl* volume() const { return m_volume; }
    ArtworkOnlineToggle* artworkToggle() const { return m_artworkToggle; }
    AudioEnhancementMenu* enhancementMenu() const { return m_enhancements; }
    AudioOutputMenu* outputMenu() const { return m_output; }
    StatusPill* playingPill() const { return m_playingPill; }

private:
    AppState& m_state;
    QBoxLayout* m_column;
    QBoxLayout* m_firstRow;
    QBoxLayout* m_secondRow;
    QWidget* m_divider;
    TransportControls* m_transport;
    PlaybackModeControls* m_modes;
    VolumeControl* m_volume;
    ArtworkOnlineToggle* m_artworkToggle;
    AudioEnhancementMenu* m_enhancements;
    AudioOutputMenu* m_output;
    StatusPill* m_playingPill;
};

} // namespace vesk
