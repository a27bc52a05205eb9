#pragma once

#include "conversion/AudioBatchConverter.h"
#include "core/VeskOperationSlot.h"
#include "ui/conversion/ConversionOperationToken.h"
#include "ui/panels/FilePanel.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStringListModel;

namespace vesk {

class ConversionStatusLine;
class ElidedLabel;

// The two blocking calls of the batch converter that the converter window
// makes; tests may wrap them.
struct AudioConversionCalls {
    std::function<VeskResult<AudioConversionPreflight>(const QList<QString>&, const QString&,
        const AudioConversionOptions&)>
        preflight = &AudioBatchConverter::preflight;
    std::function<QList<AudioConversionResult>(const QList<QString>&, const QString&,
        const AudioConversionOptions&, const AudioBatchConverter::ProgressCallback&)>
        convertBatch = [](const QList<QString>& sources, const QString& folder,
                           const AudioConversionOptions& options,
                           const AudioBatchConverter::ProgressCallback& progress) {
            return AudioBatchConverter::convertBatch(sources, folder, options, progress);
        };
};

// The content of the "Vesk Audio Converter" window: the user picks audio
// files, a destination folder and a format, checks the plan with a
// preflight, converts while watching the progress and reads which files
// failed. The planning and converting are the batch converter's; the view
// owns the choices and the one operation that may run, with a generation
// per kind (its slot): a result is applied only while its operation is
// current, and closing the window cancels everything. At most one preflight
// or conversion runs at a time (the token it is given, the converter's),
// also while the task of a closed window is still winding down. Everything
// above the bottom row scrolls; the row with the buttons stays in sight.
class AudioConversionView : public QWidget {
    Q_OBJECT
public:
    using Calls = AudioConversionCalls;

    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 610;

    explicit AudioConversionView(ConversionOperationToken token, QWidget* parent = nullptr,
        FileChooser choose = FilePanel::choose, Calls calls = {});
    ~AudioConversionView() override;

    void chooseSourceFiles();
    void clearSources();
    void chooseDestinationFolder();
    void startPreflight();
    void startConversion();
    // Asks the running operation to stop; it ends by its own path.
    void cancelRunningOperation();
    // Drops every running operation at once (Close, the window going away).
    void stopAllWork();

    const QList<QString>& sources() const { return m_sources; }
    const std::optional<QString>& destinationFolder() const { return m_destination; }
    AudioConversionOptions options() const;
    bool isBusy() const;
    bool isConverting() const { return m_converting; }
    int completedCount() const { return m_completed; }
    const QString& currentFile() const { return m_currentFile; }
    const QList<AudioConversionResult>& results() const { return m_results; }
    const std::optional<AudioConversionPreflight>& preflight() const { return m_preflight; }
    const std::optional<QString>& preflightError() const { return m_preflightError; }

    QScrollArea* scrollArea() const { return m_scroll; }
    QPushButton* chooseFilesButton() const { return m_chooseFiles; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* destinationButton() const { return m_chooseDestination; }
    QPushButton* preflightButton() const { return m_preflightButton; }
    QPushButton* convertButton() const { return m_convertButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QComboBox* formatMenu() const { return m_format; }
    QComboBox* bitDepthMenu() const { return m_bitDepth; }
    QComboBox* bitrateMenu() const { return m_bitrate; }
    QCheckBox* overwriteToggle() const { return m_overwrite; }
    QLabel* countLabel() const { return m_count; }
    ConversionStatusLine* notAddedLine() const { return m_notAdded; }
    QGroupBox* preflightBox() const { return m_preflightBox; }
    QGroupBox* resultBox() const { return m_resultBox; }
    QWidget* progressBlock() const { return m_progressBlock; }
    QProgressBar* progressBar() const { return m_progressBar; }
    ElidedLabel* progressLabel() const { return m_progressLabel; }

private:
    QWidget* makeHeader();
    QGroupBox* makeSourcesBox();
    QGroupBox* makeOutputBox();
    QGroupBox* makePreflightBox();
    QWidget* makeProgressBlock();
    QGroupBox* makeResultBox();
    QWidget* makeBottomRow();

    void invalidatePreflight();
    void applyPreflight(VeskResult<AudioConversionPreflight> result);
    void applyConversionProgress(const QUuid& id, int completed, const QString& fileName);
    void finishConversion(QList<AudioConversionResult> results);
    void closeWindow();
    void refresh();
    void showPreflight();
    void showResults();

    FileChooser m_choose;
    Calls m_calls;
    // The one run at a time, shared with every converter window.
    ConversionOperationToken m_token;

    QList<QString> m_sources;
    std::optional<QString> m_destination;
    AudioConversionFormat m_selectedFormat{AudioConversionFormat::Kind::alac};
    int m_pcmBitDepth = 24;
    int m_aacBitrateKbps = 256;
    bool m_overwriteExisting = false;
    bool m_converting = false;
    int m_completed = 0;
    QString m_currentFile;
    QList<AudioConversionResult> m_results;
    std::optional<AudioConversionPreflight> m_preflight;
    std::optional<QString> m_preflightError;
    int m_notAddedCount = 0;

    VeskOperationSlot m_preflightSlot;
    std::stop_token m_preflightStop;
    VeskOperationSlot m_conversionSlot;
    std::stop_token m_conversionStop;

    QScrollArea* m_scroll = nullptr;
    QPushButton* m_chooseFiles = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_count = nullptr;
    QStringListModel* m_sourceModel = nullptr;
    QListView* m_sourceList = nullptr;
    ConversionStatusLine* m_notAdded = nullptr;
    QComboBox* m_format = nullptr;
    QWidget* m_bitDepthPair = nullptr;
    QComboBox* m_bitDepth = nullptr;
    QWidget* m_bitratePair = nullptr;
    QComboBox* m_bitrate = nullptr;
    QPushButton* m_chooseDestination = nullptr;
    ElidedLabel* m_destinationLabel = nullptr;
    QCheckBox* m_overwrite = nullptr;
    QGroupBox* m_preflightBox = nullptr;
    QLabel* m_preflightHeadline = nullptr;
    QLabel* m_inputData = nullptr;
    ConversionStatusLine* m_conflict = nullptr;
    ConversionStatusLine* m_overwriteWarning = nullptr;
    QLabel* m_planned = nullptr;
    ConversionStatusLine* m_preflightFailure = nullptr;
    QWidget* m_progressBlock = nullptr;
    QProgressBar* m_progressBar = nullptr;
    ElidedLabel* m_progressLabel = nullptr;
    QGroupBox* m_resultBox = nullptr;
    QLabel* m_resultHeadline = nullptr;
    QList<ConversionStatusLine*> m_failureLines;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_preflightButton = nullptr;
    QPushButton* m_convertButton = nullptr;
};

} // namespace vesk
