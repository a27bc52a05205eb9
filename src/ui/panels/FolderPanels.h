#pragma once

#include "ui/panels/FilePanel.h"

class QWidget;

namespace vesk {

class AppState;

// The folder panels of the library menu: choosing folders to watch and the
// folder to look in for moved files. Each runs modally on the main thread
// and hands the choice to the state; a cancelled panel changes nothing.
// `choose` shows the panel; tests give their own.
void presentWatchFolderPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);
void presentRelinkMissingFilesPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

// Whether the relink panel may be shown now; when not, the reason is in the
// state's error message (nothing missing is reported first).
bool mayPresentRelinkMissingFilesPanel(AppState& state);

// How the two panels are set up.
FilePanelSettings watchFolderPanelSettings();
FilePanelSettings relinkMissingFilesPanelSettings();

} // namespace vesk
