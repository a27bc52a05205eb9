#pragma once

#include "ui/panels/FilePanel.h"

#include <QList>
#include <QString>
#include <QUrl>


class QWidget;

namespace vesk {

class AppState;

// The modal file panels that bring files and playlists into the queue. Each checks what must hold first (a refusal goes to the state's
// error text and no panel is shown), runs its panel on the main thread and
// hands the choice to the AppState operation doing the work; a cancelled
// panel changes nothing. `choose` shows the panel; tests give their own.

inline const QString kNoValidPlaylistMessage = QStringLiteral("No valid local playlist file was selected.");

// Audio files and folders into the queue (added, nothing started).
FilePanelSettings openAudioPanelSettings();
void presentOpenAudioPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

// Audio files and folders played for a while in place of the queue, which
// comes back when the preview ends.
FilePanelSettings previewAudioPanelSettings();
void presentPreviewAudioPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

// M3U, M3U8 and PLS playlists into the queue; the first track plays.
FilePanelSettings importPlaylistPanelSettings();
// Opens the chosen playlists, or refuses when none is a safe local file.
void openChosenPlaylists(AppState& state, const QList<QUrl>& chosen);
void presentImportPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

} // namespace vesk
