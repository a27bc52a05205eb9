/*
 * Constructs the panel, which keeps a reference to the caller's state.
 */
#include "ui/PlaylistPanel.h"

namespace vesk {

PlaylistPanel::PlaylistPanel(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
}

} // namespace vesk
