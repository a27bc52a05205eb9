#pragma once

#include "ui/conversion/AudioConversionViewState.h"
#include "ui/panels/FilePanel.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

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

// The content of the "Vesk Audio Converter" window: the user picks audio
// files, a destination folder and a format, checks the plan with a
// preflight, converts while watching the progress and reads which files
// failed. The planning and converting are the batch converter's; the
// choices and the one operation that may run are the view's state object
// (AudioConversionViewState): the view shows it, forwards what the user does
// and runs the file panels. At most one preflight or conversion runs at a
// time (the token it is given, the converter's), also while the task of a
// closed window is still winding down. Everything above the bottom row
// scrolls; the row with the buttons stays in sight.
class AudioConversionView : public QWidget {
    Q_OBJECT
public:
    using Calls = AudioConversionCalls;

    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 610;

    explicit AudioConversionView(ConversionOperationToken token, QWidget* parent = nullptr,
        FileChooser choose = FilePanel::choose, Calls calls = {});

    AudioConversionViewState& state() const { return *m_state; }

    // Runs a file panel and hands its answer to the state.
    void chooseSourceFiles();
    void chooseDestinationFolder();
    void clearSources() { m_state->clearSources(); }
    void startPreflight() { m_state->startPreflight(); }
    void startConversion() { m_state->startConversion(); }
    void cancelRunningOperation() { m_state->cancelRunningOperation(); }
    void stopAllWork() { m_state->stopAllWork(); }

    const QList<QString>& sources() const { return m_state->sources(); }
    const std::optional<QString>& destinationFolder() const { return m_state->destinationFolder(); }
    AudioConversionOptions options() const { return m_state->options(); }
    bool isBusy() const { return m_state->isBusy(); }
    bool isConverting() const { return m_state->isConverting(); }
    int completedCount() const { return m_state->completedCount(); }
    const QString& currentFile() const { return m_state->currentFile(); }
    const QList<AudioConversionResult>& results() const { return m_state->results(); }
    const std::optional<AudioConversionPreflight>& preflight() const { return m_state->preflight(); }
    const std::optional<QString>& preflightError() const { return m_state->preflightError(); }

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
    QListView* sourceList() const { return m_sourceList; }
    QLabel* plannedLine() const { return m_planned; }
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

    void closeWindow();
    void refresh();
    void showProgress();
    void showPreflight();
    void showResults();

    FileChooser m_choose;
    AudioConversionViewState* m_state = nullptr;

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
