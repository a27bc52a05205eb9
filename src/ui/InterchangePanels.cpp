/*
 * Runs the modal file dialogs that import a music library XML or export the library or the queue.
 * Each present function first asks its check in InterchangePanelChecks, then builds its dialog,
 * runs it through chosenPath and hands the single resulting path to AppState. A refused check or a
 * cancelled dialog ends the function before that last call. The two library exports share one
 * helper and differ only in dialog factory, failure text and store operation.
 */
#include "ui/InterchangePanels.h"

#include "state/AppState.h"

#include "library/MusicLibraryStore.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace vesk {

namespace {

const QString kXMLFilter = QStringLiteral("XML files (*.xml)");
const QString kPropertyListFilter = QStringLiteral("Property lists (*.plist)");
const QString kJSONFilter = QStringLiteral("JSON files (*.json)");
const QString kAnyFileFilter = QStringLiteral("All files (*)");

// Shared set-up for the export dialogs. AnyFile lets the user name a file that does not exist yet.
// The returned pointer owns the dialog even when it has a parent; deleting it detaches it from the
// parent first.
std::unique_ptr<QFileDialog> savePanel(QWidget* parent, const QString& title, const QStringList& filters,
    const QString& defaultName)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    dialog->setNameFilters(filters);
    dialog->selectFile(defaultName);
    return dialog;
}

// The path the user confirmed, or none for a cancelled panel.
std::optional<QString> chosenPath(QFileDialog& dialog)
{
    // exec() blocks in its own event loop until the dialog closes. The second test protects
    // constFirst(), which needs a non-empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// The factory comes in as a function pointer, not as a finished dialog, so that nothing is built
// until the check has passed.
void presentLibraryExportPanel(AppState& state, QWidget* parent,
    std::unique_ptr<QFileDialog> (*makeDialog)(QWidget*), const QString& failureText,
    AppState::LibraryExportOperation operation)
{
    if (!InterchangePanelChecks::mayExportLibrary(state))
        return;
    const std::unique_ptr<QFileDialog> dialog = makeDialog(parent);
    if (const std::optional<QString> path = chosenPath(*dialog))
        state.exportLibrary(*path, failureText, operation);
}

} // namespace

namespace InterchangePanelChecks {

// Takes the state as non-const because a refusal writes the error text; while a playlist operation
// runs, no import dialog opens.
bool mayImportMusicLibraryXML(AppState& state)
{
    if (!state.isPlaylistOperationRunning())
        return true;
    state.setErrorMessage(AppState::kLibraryImportWaitMessage);
    return false;
}

// One track is enough to pass; only an empty library is refused, with a message.
bool mayExportLibrary(AppState& state)
{
    if (!state.library().tracks().isEmpty())
        return true;
    state.setErrorMessage(QStringLiteral("The Vesk library is empty."));
    return false;
}

// Refuses without a message, hence the const state: an empty queue makes the export do nothing
// visible.
bool mayExportPlaylist(const AppState& state)
{
    return !state.tracks().isEmpty();
}

} // namespace InterchangePanelChecks

namespace InterchangePanelDialogs {

std::unique_ptr<QFileDialog> importMusicLibraryXML(QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Import Music/iTunes Library XML"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    dialog->setNameFilters({kXMLFilter, kPropertyListFilter, kAnyFileFilter});
    // The explanation goes below the file list where the panel is our own
    // (a desktop's native panel has no place for it).
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The grid belongs to the dialog Qt draws itself, so the option above has to be set first. If
    // the layout is of another kind the cast gives null and the dialog simply goes without the
    // message.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* message = new QLabel(QStringLiteral(
            "Choose an XML library exported by Music or iTunes. Vesk imports usable local files into its "
            "separate library without changing the active playback queue."));
        message->setObjectName(QStringLiteral("panelMessage"));
        message->setWordWrap(true);
        // rowCount() is the first row after the existing ones: with rows 0 to 3 it is 4, so the
        // message lands below everything and spans all columns. Adding it also makes the dialog
        // the label's owner.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return dialog;
}

std::unique_ptr<QFileDialog> exportMusicLibraryXML(QWidget* parent)
{
    // The first filter is the one selected when the dialog opens, so it should fit the extension
    // of the suggested name.
    return savePanel(parent, QStringLiteral("Export Music Library XML"),
        {kXMLFilter, kPropertyListFilter, kAnyFileFilter}, QStringLiteral("Vesk Music Library.xml"));
}

std::unique_ptr<QFileDialog> exportLibraryBackup(QWidget* parent)
{
    return savePanel(parent, QStringLiteral("Export Vesk Library"), {kJSONFilter, kAnyFileFilter},
        QStringLiteral("Vesk Library.json"));
}

std::unique_ptr<QFileDialog> exportPlaylist(QWidget* parent)
{
    // With no playlist filter to choose, the m3u8 extension comes solely from the suggested name.
    return savePanel(parent, QStringLiteral("Export Playlist"), {kAnyFileFilter}, QStringLiteral("Vesk Playlist.m3u8"));
}

} // namespace InterchangePanelDialogs

void presentImportMusicLibraryXMLPanel(AppState& state, QWidget* parent)
{
    if (!InterchangePanelChecks::mayImportMusicLibraryXML(state))
        return;
    const std::unique_ptr<QFileDialog> dialog = InterchangePanelDialogs::importMusicLibraryXML(parent);
    if (const std::optional<QString> path = chosenPath(*dialog))
        state.startMusicLibraryXMLRead(*path);
}

void presentExportMusicLibraryXMLPanel(AppState& state, QWidget* parent)
{
    // Dialog, failure text and store operation must be changed together: this set writes XML, the
    // one in the next function JSON.
    presentLibraryExportPanel(state, parent, &InterchangePanelDialogs::exportMusicLibraryXML,
        AppState::kMusicXMLExportFailure, &MusicLibraryStore::exportMusicXML);
}

void presentExportLibraryBackupPanel(AppState& state, QWidget* parent)
{
    presentLibraryExportPanel(state, parent, &InterchangePanelDialogs::exportLibraryBackup,
        AppState::kLibraryBackupExportFailure, &MusicLibraryStore::exportJSON);
}

// Does not go through presentLibraryExportPanel, since its check looks at the queue instead of the
// library and exportPlaylist takes only a path.
void presentExportPlaylistPanel(AppState& state, QWidget* parent)
{
    if (!InterchangePanelChecks::mayExportPlaylist(state))
        return;
    const std::unique_ptr<QFileDialog> dialog = InterchangePanelDialogs::exportPlaylist(parent);
    if (const std::optional<QString> path = chosenPath(*dialog))
        state.exportPlaylist(*path);
}

} // namespace vesk
