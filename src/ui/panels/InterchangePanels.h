#pragma once

#include "ui/panels/FilePanel.h"

class QWidget;

namespace vesk {

class AppState;
class MusicLibraryStore;

// The file panels of the library's interchange: importing a library property
// list, exporting the library as one or as a JSON backup, and exporting the
// queue as an M3U8 playlist. Each checks first what must hold (a refusal goes
// to the state's error message), runs its panel modally on the main thread
// and hands the choice to the AppState operation doing the work; a cancelled
// panel changes nothing. `choose` shows the panel; tests give their own.
// `library` is the store `state` works over.
void presentImportMusicLibraryXMLPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);
void presentExportMusicLibraryXMLPanel(AppState& state, const MusicLibraryStore& library, QWidget* parent,
    const FileChooser& choose = FilePanel::choose);
void presentExportLibraryBackupPanel(AppState& state, const MusicLibraryStore& library, QWidget* parent,
    const FileChooser& choose = FilePanel::choose);
void presentExportPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose = FilePanel::choose);

// The checks before each panel, apart so that they can be tried without one.
// Each answers whether the panel may be shown; a refusal with a reason sets
// the error message.
namespace InterchangePanelChecks {

// No scan, restore task or restore may be running.
bool mayImportMusicLibraryXML(AppState& state);
// The library must hold a track record ("The Vesk library is empty.").
bool mayExportLibrary(AppState& state, const MusicLibraryStore& library);
// The queue must hold a track; an empty queue is refused without a word.
bool mayExportPlaylist(const AppState& state);

} // namespace InterchangePanelChecks

// How each panel is set up.
namespace InterchangePanelSettings {

FilePanelSettings importMusicLibraryXML();
FilePanelSettings exportMusicLibraryXML();
FilePanelSettings exportLibraryBackup();
FilePanelSettings exportPlaylist();

} // namespace InterchangePanelSettings

} // namespace vesk
