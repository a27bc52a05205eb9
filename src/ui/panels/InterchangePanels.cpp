/*
 * Runs the panels that import a library XML file, export the library in two formats and export the
 * queue. Each presenter follows the same order: a check from InterchangePanelChecks, then the
 * panel, then one AppState call with the confirmed path. The two library exports share
 * presentLibraryExportPanel and differ in the settings, failure text and store method they give
 * it.
 */
#include "ui/panels/InterchangePanels.h"

#include "state/appstate/AppState.h"

#include "library/MusicLibraryStore.h"

namespace vesk {

namespace {

const QString kXMLFilter = QStringLiteral("XML files (*.xml)");
const QString kPropertyListFilter = QStringLiteral("Property lists (*.plist)");
const QString kJSONFilter = QStringLiteral("JSON files (*.json)");
// Listed last in the filter lists below, because the first filter is the one a panel shows; it
// lets the user reach files with another extension.
const QString kAnyFileFilter = QStringLiteral("All files (*)");

// Leaves `defaultSuffix` empty, so FilePanel adds no extension: a name typed as "Backup" is handed
// on as "Backup". The extension comes from `defaultName` as long as the user keeps it.
FilePanelSettings savePanel(const QString& title, const QStringList& filters, const QString& defaultName)
{
    FilePanelSettings settings;
    settings.kind = FilePanelSettings::Kind::save;
    settings.title = title;
    settings.prompt = QStringLiteral("Export");
    settings.nameFilters = filters;
    settings.defaultName = defaultName;
    return settings;
}

// The local path the user confirmed, or none for a cancelled panel.
std::optional<QString> chosenPath(const FileChooser& choose, const FilePanelSettings& settings, QWidget* parent)
{
    const std::optional<QList<QUrl>> chosen = choose(settings, parent);
    // The order matters: the optional is tested before it is read, and the list before constFirst.
    // Entries after the first are ignored, which suits panels that give one file.
    if (!chosen || chosen->isEmpty() || !chosen->constFirst().isLocalFile())
        return std::nullopt;
    return chosen->constFirst().toLocalFile();
}

// `operation` names the MusicLibraryStore method that writes the format. It is only passed along
// here; state.exportLibrary receives it together with the path and the text for a failure.
void presentLibraryExportPanel(AppState& state, const MusicLibraryStore& library, QWidget* parent,
    const FileChooser& choose, const FilePanelSettings& settings, const QString& failureText,
    AppState::LibraryExportOperation operation)
{
    // Checked before `choose`, so the user is not asked for a file name when there is nothing to
    // export.
    if (!InterchangePanelChecks::mayExportLibrary(state, library))
        return;
    if (const std::optional<QString> path = chosenPath(choose, settings, parent))
        state.exportLibrary(*path, failureText, operation);
}

} // namespace

namespace InterchangePanelChecks {

bool mayImportMusicLibraryXML(AppState& state)
{
    if (!state.isPlaylistOperationRunning())
        return true;
    state.setErrorMessage(AppState::kLibraryImportWaitMessage);
    return false;
}

bool mayExportLibrary(AppState& state, const MusicLibraryStore& library)
{
    // Looks at the store's records, not at the queue, so the library can be exported while the
    // queue is empty.
    if (!library.tracks().isEmpty())
        return true;
    state.setErrorMessage(QStringLiteral("The Vesk library is empty."));
    return false;
}

bool mayExportPlaylist(const AppState& state)
{
    // The counterpart for the queue: it reads the state's own tracks, and a full library does not
    // make up for an empty queue.
    return !state.tracks().isEmpty();
}

} // namespace InterchangePanelChecks

namespace InterchangePanelSettings {

FilePanelSettings importMusicLibraryXML()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Import Music/iTunes Library XML");
    settings.message = QStringLiteral(
        "Choose an XML library exported by Music or iTunes. Vesk imports usable local files into its "
        "separate library without changing the active playback queue.");
    settings.prompt = QStringLiteral("Import");
    settings.files = true;
    settings.folders = false;
    // One file at a time, because chosenPath hands on just the first URL.
    settings.multiple = false;
    settings.nameFilters = {kXMLFilter, kPropertyListFilter, kAnyFileFilter};
    return settings;
}

FilePanelSettings exportMusicLibraryXML()
{
    return savePanel(QStringLiteral("Export Music Library XML"), {kXMLFilter, kPropertyListFilter, kAnyFileFilter},
        QStringLiteral("Vesk Music Library.xml"));
}

FilePanelSettings exportLibraryBackup()
{
    return savePanel(QStringLiteral("Export Vesk Library"), {kJSONFilter, kAnyFileFilter},
        QStringLiteral("Vesk Library.json"));
}

FilePanelSettings exportPlaylist()
{
    // With the any-file filter alone, the list shows files of every type, and the suggested name
    // is what carries the m3u8 extension.
    return savePanel(QStringLiteral("Export Playlist"), {kAnyFileFilter}, QStringLiteral("Vesk Playlist.m3u8"));
}

} // namespace InterchangePanelSettings

void presentImportMusicLibraryXMLPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    if (!InterchangePanelChecks::mayImportMusicLibraryXML(state))
        return;
    // A panel that gives no local path ends here silently; no error message is set for it.
    if (const std::optional<QString> path = chosenPath(choose, InterchangePanelSettings::importMusicLibraryXML(), parent))
        state.startMusicLibraryXMLRead(*path);
}

void presentExportMusicLibraryXMLPanel(
    AppState& state, const MusicLibraryStore& library, QWidget* parent, const FileChooser& choose)
{
    // The settings, failure text and export method must belong to the same format. Mixing them
    // with those of the backup export below would still compile, but would suggest an .xml name
    // for JSON content.
    presentLibraryExportPanel(state, library, parent, choose, InterchangePanelSettings::exportMusicLibraryXML(),
        AppState::kMusicXMLExportFailure, &MusicLibraryStore::exportMusicXML);
}

void presentExportLibraryBackupPanel(
    AppState& state, const MusicLibraryStore& library, QWidget* parent, const FileChooser& choose)
{
    presentLibraryExportPanel(state, library, parent, choose, InterchangePanelSettings::exportLibraryBackup(),
        AppState::kLibraryBackupExportFailure, &MusicLibraryStore::exportJSON);
}

void presentExportPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    if (!InterchangePanelChecks::mayExportPlaylist(state))
        return;
    // Does not go through presentLibraryExportPanel, since that helper checks the library and this
    // export depends on the queue.
    if (const std::optional<QString> path = chosenPath(choose, InterchangePanelSettings::exportPlaylist(), parent))
        state.exportPlaylist(*path);
}

} // namespace vesk
