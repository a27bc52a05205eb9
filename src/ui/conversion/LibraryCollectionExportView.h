#pragma once

#include "ui/conversion/LibraryCollectionExportViewState.h"
#include "ui/panels/FilePanel.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace vesk {

class ConversionStatusLine;
class ElidedLabel;
class MusicLibraryStore;

// The content of the "Vesk Playlist Collection Export" window: the user
// chooses a folder and two options, previews what an export would write,
// exports every playlist with progress and cancellation, and reads the
// outcome. The snapshot is the library store's, the preview and the run
// the collection export's; the choices and the one operation that may run
// are the view's state object (LibraryCollectionExportViewState): the view
// shows it, forwards what the user does and runs the folder panel. At most
// one preview or export runs at a time (the token it is given, the
// collection export's), also while the task of a
// closed window is still winding down. Everything above the bottom row
// scrolls; the row with the buttons stays in sight.
class LibraryCollectionExportView : public QWidget {
    Q_OBJECT
public:
    using Calls = CollectionExportCalls;

    static constexpr int kMinimumWidth = 650;
    static constexpr int kMinimumHeight = 470;

    LibraryCollectionExportView(MusicLibraryStore& library, ConversionOperationToken token, QWidget* parent = nullptr,
        FileChooser choose = FilePanel::choose, Calls calls = {});

    LibraryCollectionExportViewState& state() const { return *m_state; }

    // Runs the folder panel and hands its answer to the state.
    void chooseDestinationFolder();
    void startPreview() { m_state->startPreview(); }
    void startExport() { m_state->startExport(); }
    void cancelRunningTasks() { m_state->cancelRunningTasks(); }
    void stopAllWork() { m_state->stopAllWork(); }

    LibraryCollectionExportOptions options() const { return m_state->options(); }
    const std::optional<QString>& destinationFolder() const { return m_state->destinationFolder(); }
    bool isBusy() const { return m_state->isBusy(); }
    bool isExporting() const { return m_state->isExporting(); }
    int completed() const { return m_state->completed(); }
    const QString& currentName() const { return m_state->currentName(); }
    const std::optional<LibraryCollectionExportReport>& report() const { return m_state->report(); }
    const std::optional<LibraryCollectionExportPreview>& preview() const { return m_state->preview(); }
    const std::optional<QString>& previewError() const { return m_state->previewError(); }

    QScrollArea* scrollArea() const { return m_scroll; }
    QPushButton* chooseFolderButton() const { return m_chooseFolder; }
    QCheckBox* smartPlaylistsToggle() const { return m_includeSmart; }
    QCheckBox* copyFilesToggle() const { return m_copyFiles; }
    QLabel* availableLabel() const { return m_available; }
    QLabel* optionsCaption() const { return m_optionsCaption; }
    QGroupBox* previewBox() const { return m_previewBox; }
    ConversionStatusLine* previewFailure() const { return m_previewFailure; }
    QWidget* progressBlock() const { return m_progressBlock; }
    QProgressBar* progressBar() const { return m_progressBar; }
    ElidedLabel* progressLabel() const { return m_progressLabel; }
    QGroupBox* resultBox() const { return m_resultBox; }
    QPushButton* previewButton() const { return m_previewButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    QWidget* makeHeader();
    QGroupBox* makeDestinationBox();
    QGroupBox* makeOptionsBox();
    QGroupBox* makePreviewBox();
    QWidget* makeProgressBlock();
    QGroupBox* makeResultBox();
    QWidget* makeBottomRow();

    void closeWindow();
    void refresh();
    void showProgress();
    void showPreview();
    void showReport();

    FileChooser m_choose;
    LibraryCollectionExportViewState* m_state = nullptr;

    QScrollArea* m_scroll = nullptr;
    QPushButton* m_chooseFolder = nullptr;
    ElidedLabel* m_destinationLabel = nullptr;
    QCheckBox* m_includeSmart = nullptr;
    QCheckBox* m_copyFiles = nullptr;
    QLabel* m_optionsCaption = nullptr;
    QLabel* m_available = nullptr;
    QGroupBox* m_previewBox = nullptr;
    QLabel* m_previewHeadline = nullptr;
    QLabel* m_previewDetail = nullptr;
    QLabel* m_planned = nullptr;
    ConversionStatusLine* m_previewFailure = nullptr;
    QWidget* m_progressBlock = nullptr;
    QProgressBar* m_progressBar = nullptr;
    ElidedLabel* m_progressLabel = nullptr;
    QGroupBox* m_resultBox = nullptr;
    QLabel* m_reportHeadline = nullptr;
    QList<ConversionStatusLine*> m_failureLines;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_exportButton = nullptr;
};

} // namespace vesk
