/*
 * Shows the shuffle and repeat modes on two tool buttons and lets the user change them. A click
 * does not touch the captions directly: it changes AppState, whose change signals lead back to
 * refresh(), so a mode that is switched elsewhere shows here as well. Since the text depends on
 * the modes and on the compact flag, both kinds of change end in refresh().
 */
#include "ui/main/PlaybackModeControls.h"

#include "state/appstate/AppState.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace vesk {

namespace {

// Drawn by the font, so they follow the palette and need no icon theme.
const QString kShuffleSymbol = QStringLiteral("\u21C4");
const QString kRepeatSymbol = QStringLiteral("\u21BB");
const QString kRepeatOneSymbol = QStringLiteral("\u21BB\u00B9");

QString repeatTitle(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::one:
        return QStringLiteral("Repeat One");
    case RepeatMode::all:
        return QStringLiteral("Repeat All");
    case RepeatMode::off:
        break;
    }
    // Reached for off, and for a value that matches no enumerator.
    return QStringLiteral("Repeat Off");
}

} // namespace

PlaybackModeControls::PlaybackModeControls(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    m_shuffle = new QToolButton(this);
    m_shuffle->setCheckable(true);
    m_repeat = new QToolButton(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_shuffle);
    row->addWidget(m_repeat);
    connect(m_shuffle, &QToolButton::clicked, this, [this] { toggleShuffle(m_state); });
    connect(m_repeat, &QToolButton::clicked, this, [this] { m_state.cycleRepeatMode(); });
    connect(&state, &AppState::shuffleModeChanged, this, &PlaybackModeControls::refresh);
    connect(&state, &AppState::repeatModeChanged, this, &PlaybackModeControls::refresh);
    // Comes last because it needs the layout and both buttons; it also fills in their first texts.
    setCompact(false);
}

void PlaybackModeControls::toggleShuffle(AppState& state)
{
    // The new mode is set before the queue is reset and the next track prepared, so those steps
    // run under it.
    state.setShuffleMode(!state.shuffleMode());
    state.resetShuffleQueue();
    state.refreshUpcomingTrackPreparation();
    state.schedulePlaybackStateSave(false);
}

void PlaybackModeControls::setCompact(bool compact)
{
    m_compact = compact;
    // The cast relies on the constructor having installed a QHBoxLayout.
    static_cast<QHBoxLayout*>(layout())->setSpacing(compact ? 6 : 8);
    refresh();
}

void PlaybackModeControls::refresh()
{
    const bool shuffle = m_state.shuffleMode();
    const RepeatMode mode = m_state.repeatMode();
    // Off and all share the plain symbol; outside compact mode the title beside it tells them
    // apart.
    const QString repeatSymbol = mode == RepeatMode::one ? kRepeatOneSymbol : kRepeatSymbol;
    m_shuffle->setChecked(shuffle);
    m_shuffle->setToolTip(shuffle ? QStringLiteral("Shuffle On") : QStringLiteral("Shuffle Off"));
    m_shuffle->setAccessibleName(m_shuffle->toolTip());
    m_repeat->setToolTip(repeatTitle(mode));
    m_repeat->setAccessibleName(repeatTitle(mode));
    m_repeat->setChecked(mode != RepeatMode::off);
    if (m_compact) {
        m_shuffle->setText(kShuffleSymbol);
        m_repeat->setText(repeatSymbol);
        m_shuffle->setMinimumWidth(28);
        m_repeat->setMinimumWidth(28);
    } else {
        m_shuffle->setText(kShuffleSymbol + QStringLiteral("  Shuffle"));
        m_repeat->setText(repeatSymbol + QStringLiteral("  ") + repeatTitle(mode));
        // Zero lifts the 28 px floor that an earlier compact layout may have set.
        m_shuffle->setMinimumWidth(0);
        m_repeat->setMinimumWidth(0);
    }
}

} // namespace vesk

#include "moc_PlaybackModeControls.cpp"
