#pragma once

#include "conversion/LibraryCollectionExport.h"
#include "conversion/LibraryCollectionExportPreview.h"
#include "core/VeskOperationSlot.h"
#include "ui/conversion/ConversionOperationToken.h"
#include "ui/panels/FilePanel.h"

#include <QWidget>

#include <optional>
#include <stop_token>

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

// The two blocking calls of the collection export that its window makes;
// tests may wrap them.
struct CollectionExportCalls {
    std::function<VeskResult<LibraryCollectionExportPreview>(const LibraryCollectionExportSnapshot&,
        const QString&, const LibraryCollectionExportOptions&)>
        preview = &makeLibraryCollectionExportPreview;
    std::function<LibraryCollectionExportReport(const LibraryCollectionExportSnapshot&, const QString&,
        const LibraryCollectionExportOptions&, const CollectionExportProgress&)>
        exportCollection = &exportLibraryCollection;
};

// The content of the "Vesk Playlist Collection Export" window: the user
// chooses a folder and two options, previews what an export would write,
// exports every playlist with progress and cancellation, and reads the
// outcome. The snapshot is the library store's, the preview and the run
// the collection export's; the view owns the choices and the one operation
// that may run, with a generation per kind (its slot). At most one preview
// or export runs at a time (the token it is given, the collection export's),
// also while the task of a closed window is still winding down. Everything
// above the bottom row scrolls; the row with the buttons stays in sight.
class LibraryCollectionExportView : public QWidget {
    Q_OBJECT
public:
    using Calls = CollectionExportCalls;

    static constexpr int kMinimumWidth = 650;
    static constexpr int kMinimumHeight = 470;

    LibraryCollectionExportView(MusicLibraryStore& library, ConversionOperationToken token, QWidget* parent = nullptr,
        FileChooser choose = FilePanel::choose, Calls calls = {});
    ~LibraryCollectionExportView() override;

    void chooseDestinationFolder();
    void startPreview();
    void startExport();
    // Asks the running operation to stop; it ends by its own path.
    void cancelRunningTasks();
    // Drops every running operation at once (Close, the window going away).
    void stopAllWork();

    LibraryCollectionExportOptions options() const { return m_options; }
    const std::optional<QString>& destinationFolder() const { return m_destination; }
    bool isBusy() const;
    bool isExporting() const { return m_exporting; }
    int completed() const { return m_completed; }
    const QString& currentName() const { return m_currentName; }
    const std::optional<LibraryCollectionExportReport>& report() const { return m_report; }
    const std::optional<LibraryCollectionExportPreview>& preview() const { return m_preview; }
    const std::optional<QString>& previewError() const { return m_previewError; }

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

    void invalidatePreview();
    // What an operation carries from its start: its id in the slot, its
    // hold on the process-wide token and the inputs taken then.
    struct Run {
        QUuid id;
        QUuid tokenID;
        QString destination;
        LibraryCollectionExportOptions options;
    };
    Run beginRun(VeskOperationSlot& slot, std::stop_token& stop, const QUuid& tokenID);
    void requestSnapshot(const Run& run, std::stop_token stop,
        void (LibraryCollectionExportView::*next)(const Run&, VeskResult<LibraryCollectionExportSnapshot>));
    void continuePreview(const Run& run, VeskResult<LibraryCollectionExportSnapshot> snapshot);
    void continueExport(const Run& run, VeskResult<LibraryCollectionExportSnapshot> snapshot);
    void applyExportProgress(const QUuid& id, int handled, const QString& name);
    void finishExport();
    void closeWindow();
    void refresh();
    void showPreview();
    void showReport();
    qsizetype exportablePlaylistCount() const;

    MusicLibraryStore& m_library;
    FileChooser m_choose;
    Calls m_calls;
    // The one run at a time, shared with every collection export window.
    ConversionOperationToken m_token;

    std::optional<QString> m_destination;
    LibraryCollectionExportOptions m_options;
    bool m_exporting = false;
    int m_completed = 0;
    QString m_currentName;
    std::optional<LibraryCollectionExportReport> m_report;
    std::optional<LibraryCollectionExportPreview> m_preview;
    std::optional<QString> m_previewError;

    VeskOperationSlot m_previewSlot;
    std::stop_token m_previewStop;
    VeskOperationSlot m_exportSlot;
    std::stop_token m_exportStop;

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
