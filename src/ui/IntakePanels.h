#pragma once

#include "ui/FilePanel.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace vesk {

class AppState;

// The modal file panels that bring files into the queue or write the library
// or the queue out. Each checks what must hold first (a refusal goes to the state's
// error text and no panel is shown), runs its panel on the main thread and
// hands the choice to the AppState operation doing the work; a cancelled
// panel changes nothing. `choose` shows the panel; tests give their own.

inline const QString kNoValidPlaylistMessage = QStringLiteral("No valid local playlist file was selected.");
inline const QString kLibraryEmptyMessage = QStringLiteral("The Vesk library is empty.");
inline const QString kMusicXMLExportFailure = QStringLiteral("Could not export the Music library XML");
inline const QString kLibraryBackupExportFailure = QStringLiteral("Could not export the Vesk library");

// Audio files and folders into the queue (added, nothing started).
FilePanelSettings openAudioPanelSettings();
void presentOpenAudioPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

// M3U, M3U8 and PLS playlists into the queue; the first track plays.
FilePanelSettings importPlaylistPanelSettings();
// Opens the chosen playlists, or refuses when none is a safe local file.
void openChosenPlaylists(AppState& state, const QList<QUrl>& chosen);
void presentImportPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

// The library as Music XML or as a JSON backup.
FilePanelSettings exportMusicLibraryXMLPanelSettings();
FilePanelSettings exportLibraryBackupPanelSettings();
// Why a library export cannot start now; nothing when it can.
std::optional<QString> libraryExportRefusal(const AppState& state);
void presentExportMusicLibraryXMLPanel(AppState& state, QWidget* parent,
    const FileChooser& choose = FilePanel::choose);
void presentExportLibraryBackupPanel(AppState& state, QWidget* parent,
    const FileChooser& choose = FilePanel::choose);

// The queue as an M3U8 playlist; an empty queue shows no panel and no
// message.
FilePanelSettings exportPlaylistPanelSettings();
void presentExportPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

} // namespace vesk
