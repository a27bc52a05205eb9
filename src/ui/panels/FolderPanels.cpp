/*
 * Builds two folder-choosing panels from one helper and passes the answer to the state: the whole
 * list for watching, the first folder for relinking. Relinking is checked before its panel opens,
 * while the watch panel opens without a check. The call to `choose` returns the answer, so the
 * work starts after the panel has closed.
 */
#include "ui/panels/FolderPanels.h"

#include "state/appstate/AppState.h"
#include "state/queue/TrackRelinking.h"

#include "core/VeskPaths.h"

namespace vesk {

namespace {

const QString kWaitBeforeRelinkMessage =
    QStringLiteral("Please wait for the current playlist operation to finish before relinking missing files.");

// With `files` off, FilePanel uses its directory mode and shows folders only; `multiple` then
// makes the dialog's views accept an extended selection.
FilePanelSettings folderPanel(const QString& title, const QString& message, const QString& prompt, bool multiple)
{
    FilePanelSettings settings;
    settings.title = title;
    settings.message = message;
    settings.prompt = prompt;
    settings.files = false;
    settings.folders = true;
    settings.multiple = multiple;
    return settings;
}

} // namespace

FilePanelSettings watchFolderPanelSettings()
{
    return folderPanel(QStringLiteral("Watch Music Folder"),
        QStringLiteral("Vesk will add new audio files from this folder when the system reports changes."),
        QStringLiteral("Watch"), true);
}

FilePanelSettings relinkMissingFilesPanelSettings()
{
    return folderPanel(QStringLiteral("Relink Missing Files"),
        QStringLiteral("Choose the folder that contains the moved audio files. Vesk will scan it locally and update "
                       "matching missing tracks."),
        QStringLiteral("Relink"), false);
}

void presentWatchFolderPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    if (const std::optional<QList<QUrl>> chosen = choose(watchFolderPanelSettings(), parent))
        state.addWatchedFolder(*chosen);
}

bool mayPresentRelinkMissingFilesPanel(AppState& state)
{
    // This test comes first, so when nothing is missing while a scan runs, the user reads that
    // there is nothing to relink instead of being told to wait for no purpose.
    if (!state.hasMissingTracks()) {
        state.setErrorMessage(TrackRelinking::kRelinkNothingMissingMessage);
        return false;
    }
    if (state.isScanning() || state.isRestorePending()) {
        state.setErrorMessage(kWaitBeforeRelinkMessage);
        return false;
    }
    return true;
}

void presentRelinkMissingFilesPanel(AppState& state, QWidget* parent, const FileChooser& choose)
{
    if (!mayPresentRelinkMissingFilesPanel(state))
        return;
    const std::optional<QList<QUrl>> chosen = choose(relinkMissingFilesPanelSettings(), parent);
    // A chooser can answer with an empty list as well as with nothing; constFirst below needs at
    // least one entry.
    if (!chosen || chosen->isEmpty())
        return;
    // One folder is enough here because the panel is set up with `multiple` off.
    state.fileMoves().relinking().relinkMissingFiles(VeskPaths::standardizedFileURL(chosen->constFirst()));
}

} // namespace vesk
