/*
 * Runs the panels that bring audio and playlists in and write library and playlist files out. Each
 * takes the dialog as a callable, so the settings, the checks and the hand-over to the application
 * state do not depend on how a file is chosen. An absent choice means the panel was cancelled and
 * changes nothing. Export checks come before the chooser, so nobody picks a destination for an
 * export that has nothing to write.
 */
#include "ui/IntakePanels.h"

#include "state/AppState.h"
#include "state/OpenRequestURLs.h"

#include "library/MusicLibraryStore.h"

namespace vesk {

namespace {

const QString kAllFilesFilter = QStringLiteral("All files (*)");

// The single destination of a save panel's choice, if there is one.
std::optional<QUrl> destinationOf(const std::optional<QList<QUrl>>& chosen)
{
    // A cancelled panel and an empty choice both count as no destination, so the export functions
    // have a single case to test.
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen->first();
}

// Shared by both library exports. Settings, failure text and store operation arrive together and
// must belong to the same format, since nothing here checks that they match.
void presentLibraryExportPanel(AppState& state, QWidget* parent, const FileChooser& choose,
    const FilePanelSettings& settings, const QString& failureText, AppState::LibraryExportOperation operation)
{
    if (const std::optional<QString> refusal = libraryExportRefusal(state)) {
        state.setErrorMessage(*refusal);
        return;
    }
    if (const std::optional<QUrl> destination = destinationOf(choose(settings, parent)))
        state.exportLibrary(*destination, failureText, operation);
}

} // namespace

FilePanelSettings openAudioPanelSettings()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Open Audio");
    settings.message = QStringLiteral(
        "Choose audio files or folders. Unknown files are accepted and tested by Vesk's playback.");
    settings.prompt = QStringLiteral("Open");
    settings.files = true;
    settings.folders = true;
    settings.multiple = true;
    return settings;
}

void presentOpenAudioPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    // Passed on as chosen: the intake gate cleans them and the scan decides
    // what is playable.
    if (const std::optional<QList<QUrl>> chosen = choose(openAudioPanelSettings(), parent))
        state.openURLs(*chosen, false, false);
}

FilePanelSettings importPlaylistPanelSettings()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Import Playlist");
    settings.message = QStringLiteral("Choose an M3U, M3U8 or PLS playlist.");
    settings.prompt = QStringLiteral("Import");
    settings.files = true;
    settings.folders = false;
    // No name filters are set, so the choice is not narrowed by extension here;
    // openChosenPlaylists sorts out what was picked.
    settings.multiple = true;
    return settings;
}

void openChosenPlaylists(AppState& state, const QList<QUrl>& chosen)
{
    // The cleaned list, not the raw choice, decides what happens next. If nothing is left of a
    // choice, the user gets a message, whereas a cancelled panel stays silent because this
    // function is not reached.
    const QList<QUrl> playlists = uniqueStandardizedFileURLs(chosen, AppState::kMaxOpenURLs);
    if (playlists.isEmpty()) {
        state.setErrorMessage(kNoValidPlaylistMessage);
        return;
    }
    // The last argument is what sets this call apart from the one for audio, which passes false
    // there.
    state.openURLs(playlists, false, true);
}

void presentImportPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    if (const std::optional<QList<QUrl>> chosen = choose(importPlaylistPanelSettings(), parent))
        openChosenPlaylists(state, *chosen);
}

FilePanelSettings exportMusicLibraryXMLPanelSettings()
{
    FilePanelSettings settings;
    settings.kind = FilePanelSettings::Kind::save;
    settings.title = QStringLiteral("Export Music Library XML");
    settings.prompt = QStringLiteral("Export");
    settings.nameFilters = {QStringLiteral("Library XML (*.xml *.plist)"), kAllFilesFilter};
    settings.defaultName = QStringLiteral("Vesk Music Library.xml");
    return settings;
}

FilePanelSettings exportLibraryBackupPanelSettings()
{
    FilePanelSettings settings;
    settings.kind = FilePanelSettings::Kind::save;
    settings.title = QStringLiteral("Export Vesk Library");
    settings.prompt = QStringLiteral("Export");
    settings.nameFilters = {QStringLiteral("JSON (*.json)"), kAllFilesFilter};
    settings.defaultName = QStringLiteral("Vesk Library.json");
    return settings;
}

// Returns the reason for refusing, so no value means the export may go ahead. It looks at the
// whole library, unlike the playlist export, which looks at the state's own tracks.
std::optional<QString> libraryExportRefusal(const AppState& state)
{
    if (state.library().tracks().isEmpty())
        return kLibraryEmptyMessage;
    return std::nullopt;
}

void presentExportMusicLibraryXMLPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    // The operation is passed as a member pointer of the store, which leaves the state to call it
    // with the chosen destination.
    presentLibraryExportPanel(state, parent, choose, exportMusicLibraryXMLPanelSettings(), kMusicXMLExportFailure,
        &MusicLibraryStore::exportMusicXML);
}

void presentExportLibraryBackupPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    presentLibraryExportPanel(state, parent, choose, exportLibraryBackupPanelSettings(),
        kLibraryBackupExportFailure, &MusicLibraryStore::exportJSON);
}

FilePanelSettings exportPlaylistPanelSettings()
{
    FilePanelSettings settings;
    settings.kind = FilePanelSettings::Kind::save;
    settings.title = QStringLiteral("Export Playlist");
    settings.prompt = QStringLiteral("Export");
    settings.defaultName = QStringLiteral("Vesk Playlist.m3u8");
    return settings;
}

void presentExportPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    // With no tracks this returns without a message, where the library exports put their refusal
    // in the state's error message.
    if (state.tracks().isEmpty())
        return;
    if (const std::optional<QUrl> destination = destinationOf(choose(exportPlaylistPanelSettings(), parent)))
        state.exportPlaylist(*destination);
}

} // namespace vesk
