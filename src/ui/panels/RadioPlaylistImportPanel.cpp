/*
 * Opens the panel for radio playlist files unless an import is already running, and passes the
 * whole choice to the state's TemporarySessions in one call.
 */
#include "ui/panels/RadioPlaylistImportPanel.h"

#include "state/appstate/AppState.h"

namespace vesk {

FilePanelSettings importRadioPlaylistPanelSettings()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Import Radio Playlist");
    settings.message = QStringLiteral("Choose an M3U, M3U8 or PLS file containing HTTP or HTTPS stream URLs.");
    settings.prompt = QStringLiteral("Import");
    settings.files = true;
    settings.folders = false;
    // No name filters are set, so the panel lists files with any extension and the message alone
    // tells the user which kinds are meant.
    settings.multiple = true;
    return settings;
}

void presentImportRadioPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    TemporarySessions& sessions = state.sessions();
    if (sessions.isImportingRadioPlaylist()) {
        state.setErrorMessage(TemporarySessions::kRadioImportRunningMessage);
        return;
    }
    if (const std::optional<QList<QUrl>> chosen = choose(importRadioPlaylistPanelSettings(), parent))
        sessions.importRadioPlaylist(*chosen);
}

} // namespace vesk
