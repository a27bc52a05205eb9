/*
 * Sets up the panels for opening audio, previewing audio and importing playlists, and gives the
 * chosen URLs to the state. No check runs before these panels open. Audio and preview choices go
 * on untouched, while playlist choices pass through openChosenPlaylists, which reduces them first
 * and refuses when nothing is left.
 */
#include "ui/panels/IntakePanels.h"

#include "state/appstate/AppState.h"
#include "state/intake/OpenRequestURLs.h"

namespace vesk {

FilePanelSettings openAudioPanelSettings()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Open Audio");
    settings.message = QStringLiteral(
        "Choose audio files or folders. Unknown files are accepted and tested by Vesk's playback.");
    settings.prompt = QStringLiteral("Open");
    // Files and folders together make FilePanel accept a selected folder as a choice instead of
    // stepping into it.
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

FilePanelSettings previewAudioPanelSettings()
{
    // Starts from the open-audio settings and replaces just the texts, so a change to what that
    // panel lets the user pick also applies to previews.
    FilePanelSettings settings = openAudioPanelSettings();
    settings.title = QStringLiteral("Preview Audio");
    settings.message = QStringLiteral("Preview files temporarily without adding them to the persistent Vesk library.");
    settings.prompt = QStringLiteral("Preview");
    return settings;
}

void presentPreviewAudioPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    // Passed on as chosen: the preview cleans them.
    if (const std::optional<QList<QUrl>> chosen = choose(previewAudioPanelSettings(), parent))
        state.preview(*chosen);
}

FilePanelSettings importPlaylistPanelSettings()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Import Playlist");
    settings.message = QStringLiteral("Choose an M3U, M3U8 or PLS playlist.");
    settings.prompt = QStringLiteral("Import");
    settings.files = true;
    settings.folders = false;
    settings.multiple = true;
    return settings;
}

void openChosenPlaylists(AppState& state, const QList<QUrl>& chosen)
{
    // The chosen list is replaced by this result from here on: the emptiness test and the opening
    // both use `playlists`, so a choice with nothing usable in it ends in the error message and
    // never reaches openURLs.
    const QList<QUrl> playlists = uniqueStandardizedFileURLs(chosen, AppState::kMaxOpenURLs);
    if (playlists.isEmpty()) {
        state.setErrorMessage(kNoValidPlaylistMessage);
        return;
    }
    // The last argument is what differs from the open-audio call, which passes false there: that
    // one adds without starting anything, this one plays.
    state.openURLs(playlists, false, true);
}

void presentImportPlaylistPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    if (const std::optional<QList<QUrl>> chosen = choose(importPlaylistPanelSettings(), parent))
        openChosenPlaylists(state, *chosen);
}

} // namespace vesk
