/*
 * Lays out the playback controls in two rows and passes the compact or regular layout on to them.
 * The controls get the shared AppState directly; only the playing pill is kept up to date from
 * here.
 */
#include "ui/main/PlaybackControlsPanel.h"

#include "ui/main/ArtworkOnlineToggle.h"
#include "ui/main/AudioEnhancementMenu.h"
#include "ui/main/AudioOutputMenu.h"
#include "ui/common/PanelDivider.h"
#include "ui/main/PlaybackModeControls.h"
#include "ui/main/PlayerCard.h"
#include "ui/common/StatusPill.h"
#include "ui/main/TransportControls.h"
#include "ui/main/VolumeControl.h"

#include "state/appstate/AppState.h"

#include <QBoxLayout>

namespace vesk {

PlaybackControlsPanel::PlaybackControlsPanel(AppState& state, QWidget* parent)
    : PanelFrame(parent)
    , m_state(state)
{
    m_transport = new TransportControls(state, this);
    m_modes = new PlaybackModeControls(state, this);
    m_volume = new VolumeControl(state, this);
    m_artworkToggle = new ArtworkOnlineToggle(state, this);
    m_enhancements = new AudioEnhancementMenu(state, this);
    m_output = new AudioOutputMenu(state, this);
    m_playingPill = new StatusPill(this);
    m_divider = new PanelDivider(this);

    m_firstRow = new QHBoxLayout;
    m_firstRow->addWidget(m_transport);
    m_firstRow->addWidget(m_divider);
    m_firstRow->addWidget(m_modes);
    // The stretch takes the spare width, so the pill sits at the right edge; the second row does
    // the same for the output menu.
    m_firstRow->addStretch(1);
    m_firstRow->addWidget(m_playingPill);

    m_secondRow = new QHBoxLayout;
    m_secondRow->addWidget(m_volume);
    m_secondRow->addWidget(m_artworkToggle);
    m_secondRow->addWidget(m_enhancements);
    m_secondRow->addStretch(1);
    m_secondRow->addWidget(m_output);

    m_column = new QVBoxLayout(this);
    m_column->addLayout(m_firstRow);
    m_column->addLayout(m_secondRow);
    // The height stays at the size hint, so spare height in the window goes to the content area
    // above.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Updated in both layouts, so the pill is already right when the regular layout shows it
    // again.
    connect(&state, &AppState::isPlayingChanged, this, [this] { setPlayingPill(m_playingPill, m_state.isPlaying()); });
    setPlayingPill(m_playingPill, state.isPlaying());
    // Must follow the creation of the controls, rows and divider, as it uses them all.
    setCompact(false);
}

// The layout is not remembered here: each call sets every size again, so repeating a call does no
// harm and either layout can follow the other.
void PlaybackControlsPanel::setCompact(bool compact)
{
    m_column->setSpacing(compact ? 8 : 10);
    m_firstRow->setSpacing(compact ? 8 : 12);
    m_secondRow->setSpacing(compact ? 8 : 12);
    m_column->setContentsMargins(compact ? 8 : 14, compact ? 7 : 12, compact ? 8 : 14, compact ? 7 : 12);
    m_divider->setFixedHeight(compact ? 30 : 36);
    m_playingPill->setVisible(!compact);
    m_transport->setCompact(compact);
    m_modes->setCompact(compact);
    m_volume->setCompact(compact);
    m_artworkToggle->setCompact(compact);
    m_enhancements->setCompact(compact);
    m_output->setCompact(compact);
}

} // namespace vesk

#include "moc_PlaybackControlsPanel.cpp"
