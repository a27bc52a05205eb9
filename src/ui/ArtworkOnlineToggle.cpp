/*
 * Keeps a checkbox and the application state's online artwork setting in step. A click writes to
 * the state, and the state's change signal brings the box, label and tooltip up to date.
 */
#include "ui/ArtworkOnlineToggle.h"

#include "state/AppState.h"

namespace vesk {

ArtworkOnlineToggle::ArtworkOnlineToggle(AppState& state, QWidget* parent)
    : QCheckBox(parent)
    , m_state(state)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() can itself fire this signal through setChecked, so a value the state already
        // has is not sent back.
        if (on != m_state.fetchArtworkOnline())
            m_state.setFetchArtworkOnline(on);
    });
    connect(&state, &AppState::fetchArtworkOnlineChanged, this, &ArtworkOnlineToggle::refresh);
    refresh();
}

void ArtworkOnlineToggle::setCompact(bool compact)
{
    m_compact = compact;
    refresh();
}

void ArtworkOnlineToggle::refresh()
{
    const bool on = m_state.fetchArtworkOnline();
    setChecked(on);
    setText(m_compact ? QStringLiteral("Art") : QStringLiteral("Online Art"));
    setToolTip(on ? QStringLiteral("Online artwork lookup is enabled")
                  : QStringLiteral("Online artwork lookup is disabled"));
}

} // namespace vesk
