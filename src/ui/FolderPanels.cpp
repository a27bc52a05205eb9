/*
 * Builds and runs the two folder dialogs and passes the chosen folders to the application state.
 * Both come from one builder and differ in their texts and in whether several folders may be
 * picked. Relinking first asks the state whether it makes sense now, so a refusal is reported
 * before a dialog opens.
 */
#include "ui/FolderPanels.h"

#include "state/AppState.h"

#include "core/VeskPaths.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace vesk {

namespace {

const QString kWaitBeforeRelinkMessage =
    QStringLiteral("Please wait for the current playlist operation to finish before relinking missing files.");

std::unique_ptr<QFileDialog> makeFolderDialog(QWidget* parent, const QString& title, const QString& message,
    const QString& prompt, bool multiple)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title);
    // Qt's own dialog: the platform's cannot choose several folders or show
    // a message.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    if (multiple) {
        // Qt's file dialog has no file mode for several folders, so the selection mode is changed
        // on its inner views, found by object name. They exist only in Qt's own dialog, which is
        // why the option above must be set first.
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>(QStringLiteral("listView")))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    auto* label = new QLabel(message, dialog.get());
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    // Puts the message in a new row below the existing ones, across all columns, so it does not
    // disturb the dialog's own controls.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

} // namespace

std::unique_ptr<QFileDialog> makeWatchFolderDialog(QWidget* parent)
{
    return makeFolderDialog(parent, QStringLiteral("Watch Music Folder"),
        QStringLiteral("Vesk will add new audio files from this folder when the system reports changes."),
        QStringLiteral("Watch"), true);
}

std::unique_ptr<QFileDialog> makeRelinkMissingFilesDialog(QWidget* parent)
{
    return makeFolderDialog(parent, QStringLiteral("Relink Missing Files"),
        QStringLiteral("Choose the folder that contains the moved audio files. Vesk will scan it locally and update "
                       "matching missing tracks."),
        QStringLiteral("Relink"), false);
}

void presentWatchFolderPanel(AppState& state, QWidget* parent)
{
    const std::unique_ptr<QFileDialog> dialog = makeWatchFolderDialog(parent);
    if (dialog->exec() != QDialog::Accepted)
        return;
    state.addWatchedFolder(dialog->selectedUrls());
}

bool mayPresentRelinkMissingFilesPanel(AppState& state)
{
    if (!state.hasMissingTracks()) {
        state.setErrorMessage(AppState::kRelinkNothingMissingMessage);
        return false;
    }
    // A running scan or a pending restore also blocks the panel, so the user is told to wait
    // before choosing a folder rather than after.
    if (state.isScanning() || state.isRestorePending()) {
        state.setErrorMessage(kWaitBeforeRelinkMessage);
        return false;
    }
    return true;
}

void presentRelinkMissingFilesPanel(AppState& state, QWidget* parent)
{
    if (!mayPresentRelinkMissingFilesPanel(state))
        return;
    const std::unique_ptr<QFileDialog> dialog = makeRelinkMissingFilesDialog(parent);
    // An accepted dialog with an empty selection is treated like a cancelled one, which also keeps
    // first() below from being called on an empty list.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedUrls().isEmpty())
        return;
    state.relinkMissingFiles(VeskPaths::standardizedFileURL(dialog->selectedUrls().first()));
}

} // namespace vesk
