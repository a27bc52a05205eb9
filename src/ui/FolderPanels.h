#pragma once

#include <memory>

class QFileDialog;
class QWidget;

namespace vesk {

class AppState;

// The folder panels of the library menu: choosing folders to watch and the
// folder to look in for moved files. Each runs modally on the main thread
// and hands the choice to the state; a cancelled panel changes nothing.
void presentWatchFolderPanel(AppState& state, QWidget* parent);
void presentRelinkMissingFilesPanel(AppState& state, QWidget* parent);

// Whether the relink panel may be shown now; when not, the reason is in the
// state's error message (nothing missing is reported first).
bool mayPresentRelinkMissingFilesPanel(AppState& state);

// The configured dialogs, not yet shown.
std::unique_ptr<QFileDialog> makeWatchFolderDialog(QWidget* parent);
std::unique_ptr<QFileDialog> makeRelinkMissingFilesDialog(QWidget* parent);

} // namespace vesk
