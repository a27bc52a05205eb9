/*
 * Offers previous, play or pause, and next as three actions, each shared by a button and a
 * keyboard shortcut. Click and key therefore take the same path: the action is triggered and calls
 * AppState. In return, the state's signals run refresh(), which enables or disables the actions
 * and picks the middle button's glyph.
 */
#include "ui/main/TransportControls.h"

#include "ui/common/GlyphButton.h"

#include "state/appstate/AppState.h"

#include <QAction>
#include <QHBoxLayout>

namespace vesk {

namespace {

QAction* makeAction(QWidget* owner, const QString& text, const QKeySequence& keys)
{
    auto* action = new QAction(text, owner);
    action->setShortcut(keys);
    action->setToolTip(text);
    // The shortcut works wherever the focus is within the window, not just on these buttons.
    action->setShortcutContext(Qt::WindowShortcut);
    // Being the action's parent only settles ownership; a shortcut is active only once its action
    // has been added to a widget.
    owner->addAction(action);
    return action;
}

} // namespace

TransportControls::TransportControls(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    m_previous = makeAction(this, QStringLiteral("Previous Track"), QKeySequence(Qt::CTRL | Qt::Key_Left));
    m_playPause = makeAction(this, QStringLiteral("Play / Pause"), QKeySequence(Qt::Key_Space));
    m_next = makeAction(this, QStringLiteral("Next Track"), QKeySequence(Qt::CTRL | Qt::Key_Right));
    connect(m_previous, &QAction::triggered, this, [this] { m_state.playPrevious(); });
    connect(m_playPause, &QAction::triggered, this, [this] { m_state.togglePlayPause(); });
    connect(m_next, &QAction::triggered, this, [this] { m_state.playNext(); });

    m_previousButton = new GlyphButton(GlyphButton::Glyph::Previous, GlyphButton::Look::Bordered, this);
    m_playPauseButton = new GlyphButton(GlyphButton::Glyph::Play, GlyphButton::Look::Prominent, this);
    m_nextButton = new GlyphButton(GlyphButton::Glyph::Next, GlyphButton::Look::Bordered, this);
    m_previousButton->setDefaultAction(m_previous);
    m_playPauseButton->setDefaultAction(m_playPause);
    m_nextButton->setDefaultAction(m_next);
    m_previousButton->setAccessibleName(QStringLiteral("Previous Track"));
    // Names both uses, so it stays right while the glyph changes.
    m_playPauseButton->setAccessibleName(QStringLiteral("Play / Pause"));
    m_nextButton->setAccessibleName(QStringLiteral("Next Track"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_previousButton, 0, Qt::AlignVCenter);
    row->addWidget(m_playPauseButton, 0, Qt::AlignVCenter);
    row->addWidget(m_nextButton, 0, Qt::AlignVCenter);

    connect(&state, &AppState::hasPlayableTracksChanged, this, &TransportControls::refresh);
    connect(&state, &AppState::isPlayingChanged, this, &TransportControls::refresh);
    // Needs the layout and the buttons created above. It sets sizes only, so refresh() has to
    // follow for the enabled state and the glyph.
    setCompact(false);
    refresh();
}

void TransportControls::setCompact(bool compact)
{
    // The cast relies on the QHBoxLayout that the constructor installs.
    static_cast<QHBoxLayout*>(layout())->setSpacing(compact ? 6 : 8);
    const int side = compact ? 24 : 28;
    const int playSide = compact ? 38 : 46;
    m_previousButton->setFixedSize(side, side);
    m_nextButton->setFixedSize(side, side);
    m_playPauseButton->setFixedSize(playSide, playSide);
    m_previousButton->setGlyphSize(compact ? 11 : 12);
    m_nextButton->setGlyphSize(compact ? 11 : 12);
    m_playPauseButton->setGlyphSize(compact ? 15 : 18);
}

void TransportControls::refresh()
{
    const bool enabled = m_state.hasPlayableTracks();
    // Disabling the action, not the button, silences the shortcut as well.
    m_previous->setEnabled(enabled);
    m_playPause->setEnabled(enabled);
    m_next->setEnabled(enabled);
    // The glyph shows what a press will do, not the present state: Pause while playing.
    m_playPauseButton->setGlyph(m_state.isPlaying() ? GlyphButton::Glyph::Pause : GlyphButton::Glyph::Play);
}

} // namespace vesk

#include "moc_TransportControls.cpp"
