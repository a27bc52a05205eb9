#pragma once

#include "ui/panels/FilePanel.h"

class QWidget;

namespace vesk {

class AppState;

// The radio window's "Import M3U / PLS": while an import runs, the state's
// error text says so and no panel opens; otherwise the user picks playlist
// files (several, of any kind) and their stations are merged into the saved
// stations. A cancelled panel changes nothing.
FilePanelSettings importRadioPlaylistPanelSettings();
void presentImportRadioPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

} // namespace vesk
