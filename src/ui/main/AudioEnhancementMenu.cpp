/*
 * Puts three audio settings and one artwork command into a button's popup menu. Choosing a check
 * item writes its new value to the application state, and the state's change signals lead back to
 * refresh, which copies the settings into the check marks, so changes made elsewhere show here
 * too.
 */
#include "ui/main/AudioEnhancementMenu.h"

#include "state/appstate/AppState.h"

#include <QMenu>

namespace vesk {

AudioEnhancementMenu::AudioEnhancementMenu(AppState& state, QWidget* parent)
    : QToolButton(parent)
    , m_state(state)
{
    setToolTip(QStringLiteral("Lightweight audio options"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    auto* menu = new QMenu(this);
    m_gapless = menu->addAction(QStringLiteral("Gapless Assist"));
    m_replayGain = menu->addAction(QStringLiteral("ReplayGain"));
    m_softTransitions = menu->addAction(QStringLiteral("Soft Transitions"));
    for (QAction* action : {m_gapless, m_replayGain, m_softTransitions})
        action->setCheckable(true);
    menu->addSeparator();
    m_refreshArtwork = menu->addAction(QStringLiteral("Refresh Artwork for View"));
    setMenu(menu);

    // triggered comes from the user's choice and not from setChecked, so refresh can set the marks
    // without writing to the state again; toggled would fire in both cases.
    connect(m_gapless, &QAction::triggered, this, [this](bool on) { m_state.setGaplessAssistEnabled(on); });
    connect(m_replayGain, &QAction::triggered, this, [this](bool on) { m_state.setReplayGainEnabled(on); });
    connect(m_softTransitions, &QAction::triggered, this,
        [this](bool on) { m_state.setSoftTransitionsEnabled(on); });
    connect(m_refreshArtwork, &QAction::triggered, this, [this] { m_state.refreshArtworkForCurrentView(); });
    // One refresh serves the three signals, since setting a mark to the value it already has does
    // nothing.
    connect(&state, &AppState::gaplessAssistEnabledChanged, this, &AudioEnhancementMenu::refresh);
    connect(&state, &AppState::replayGainEnabledChanged, this, &AudioEnhancementMenu::refresh);
    connect(&state, &AppState::softTransitionsEnabledChanged, this, &AudioEnhancementMenu::refresh);
    setCompact(false);
    refresh();
}

void AudioEnhancementMenu::setCompact(bool compact)
{
    setText(compact ? QStringLiteral("FX") : QStringLiteral("Audio"));
}

void AudioEnhancementMenu::refresh()
{
    m_gapless->setChecked(m_state.gaplessAssistEnabled());
    m_replayGain->setChecked(m_state.replayGainEnabled());
    m_softTransitions->setChecked(m_state.softTransitionsEnabled());
}

} // namespace vesk

#include "moc_AudioEnhancementMenu.cpp"
