/*
 * Builds the export window's widgets and redraws them from the state object, which holds the
 * choices, the preview, the report and the running operation. Input goes from the controls into
 * m_state, and the outcome comes back through its signals: changed leads to refresh(),
 * progressChanged to the lighter showProgress(). The make functions store the widget pointers that
 * refresh() uses without checking, so the constructor runs them all before it connects those
 * signals and draws the first look.
 */
#include "ui/conversion/LibraryCollectionExportView.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SecondaryText.h"
#include "ui/conversion/CollectionExportPresentation.h"
#include "ui/conversion/ConversionStatusLine.h"
#include "ui/conversion/ConversionWindowParts.h"

#include "library/MusicLibraryStore.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace vesk {

namespace Presentation = CollectionExportPresentation;

namespace {
constexpr int kPadding = 20;
constexpr int kRowSpacing = 18;
} // namespace

// The state is a child of the view and is destroyed along with it. It has to exist before the make
// functions run, because makeOptionsBox() reads the initial options from it.
LibraryCollectionExportView::LibraryCollectionExportView(
    MusicLibraryStore& library, ConversionOperationToken token, QWidget* parent, FileChooser choose, Calls calls)
    : QWidget(parent)
    , m_choose(std::move(choose))
    , m_state(new LibraryCollectionExportViewState(
          library, std::move(token), std::move(calls), this))
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kRowSpacing);
    layout->addWidget(makeHeader());
    layout->addWidget(makeDestinationBox());
    layout->addWidget(makeOptionsBox());
    m_available = makeConversionText(ShellTextStyle::body, column);
    showAsSecondaryText(m_available);
    layout->addWidget(m_available);
    layout->addWidget(makePreviewBox());
    // Sits where the preview box would be; showPreview() shows at most one of the two, as the
    // state gives no failure line while it has a preview.
    m_previewFailure = new ConversionStatusLine(ConversionStatusLine::Tone::failure, false, 3, column);
    layout->addWidget(m_previewFailure);
    layout->addWidget(makeProgressBlock());
    layout->addWidget(makeResultBox());
    layout->addStretch(1);
    m_scroll = layOutConversionWindow(this, column, makeBottomRow(), kPadding);

    // Return activates Export, the window's default button.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys in Qt, hence two shortcuts. Their scope
        // is the view with its children, so they work wherever the focus is inside it.
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Export is hidden during a run and disabled when mayStart() refuses; the keys then do
            // nothing. Going through click() gives keys and mouse the same path.
            if (m_exportButton->isVisible() && m_exportButton->isEnabled())
                m_exportButton->click();
        });
    }
    connect(m_state, &LibraryCollectionExportViewState::changed, this, &LibraryCollectionExportView::refresh);
    connect(m_state, &LibraryCollectionExportViewState::progressChanged, this,
        &LibraryCollectionExportView::showProgress);
    // No signal has asked for a redraw yet, so the first look is drawn by hand; this also hides
    // the parts that have nothing to show.
    refresh();
}

QWidget* LibraryCollectionExportView::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeConversionHeading(QStringLiteral("Export Playlist Collection"), header));
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), header);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &LibraryCollectionExportView::closeWindow);
    row->addWidget(close);
    return header;
}

QGroupBox* LibraryCollectionExportView::makeDestinationBox()
{
    QGroupBox* box = makeConversionBox(QStringLiteral("Destination"), 10, nullptr);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_chooseFolder = new QPushButton(QStringLiteral("Choose Folder\u2026"), box);
    m_destinationLabel = new ElidedLabel(Qt::ElideMiddle, box);
    m_destinationLabel->setTextFormat(Qt::PlainText);
    row->addWidget(m_chooseFolder);
    row->addWidget(m_destinationLabel, 1);
    box->layout()->addItem(row);
    connect(m_chooseFolder, &QPushButton::clicked, this, &LibraryCollectionExportView::chooseDestinationFolder);
    return box;
}

QGroupBox* LibraryCollectionExportView::makeOptionsBox()
{
    QGroupBox* box = makeConversionBox(QStringLiteral("Options"), 10, nullptr);
    m_includeSmart = new QCheckBox(QStringLiteral("Include smart playlists"), box);
    // Set before toggled is connected below, so showing the initial options doesn't travel back
    // into the state.
    m_includeSmart->setChecked(m_state->options().includeSmartPlaylists);
    m_copyFiles = new QCheckBox(QStringLiteral("Copy audio files into an organized Media folder"), box);
    m_copyFiles->setChecked(m_state->options().copyAudioFiles);
    m_optionsCaption = makeConversionText(ShellTextStyle::caption, box);
    m_optionsCaption->setWordWrap(true);
    showAsSecondaryText(m_optionsCaption);
    box->layout()->addWidget(m_includeSmart);
    box->layout()->addWidget(m_copyFiles);
    box->layout()->addWidget(m_optionsCaption);
    connect(m_includeSmart, &QCheckBox::toggled, this, [this](bool on) { m_state->setIncludeSmartPlaylists(on); });
    connect(m_copyFiles, &QCheckBox::toggled, this, [this](bool on) { m_state->setCopyAudioFiles(on); });
    return box;
}

QGroupBox* LibraryCollectionExportView::makePreviewBox()
{
    m_previewBox = makeConversionBox(QStringLiteral("Preview"), 6, nullptr);
    m_previewHeadline = makeConversionText(ShellTextStyle::headline, m_previewBox);
    m_previewHeadline->setWordWrap(true);
    m_previewDetail = makeConversionText(ShellTextStyle::body, m_previewBox);
    m_previewDetail->setWordWrap(true);
    showAsSecondaryText(m_previewDetail);
    m_planned = makePlannedNamesLabel(m_previewBox);
    m_previewBox->layout()->addWidget(m_previewHeadline);
    m_previewBox->layout()->addWidget(m_previewDetail);
    m_previewBox->layout()->addWidget(m_planned);
    return m_previewBox;
}

QWidget* LibraryCollectionExportView::makeProgressBlock()
{
    const ConversionProgressBlock parts = makeConversionProgressBlock(Qt::ElideRight);
    m_progressBar = parts.bar;
    m_progressLabel = parts.label;
    return m_progressBlock = parts.block;
}

QGroupBox* LibraryCollectionExportView::makeResultBox()
{
    ConversionResultBox parts = makeConversionResultBox(Presentation::kListedFailures);
    m_reportHeadline = parts.headline;
    m_failureLines = std::move(parts.failureLines);
    return m_resultBox = parts.box;
}

QWidget* LibraryCollectionExportView::makeBottomRow()
{
    const ConversionBottomRow parts
        = makeConversionBottomRow(Presentation::captionText(), QStringLiteral("Preview"), QStringLiteral("Export"));
    m_cancelButton = parts.cancel;
    m_previewButton = parts.check;
    m_exportButton = parts.run;
    connect(m_cancelButton, &QPushButton::clicked, this, &LibraryCollectionExportView::cancelRunningTasks);
    connect(m_previewButton, &QPushButton::clicked, this, &LibraryCollectionExportView::startPreview);
    connect(m_exportButton, &QPushButton::clicked, this, &LibraryCollectionExportView::startExport);
    return parts.row;
}

void LibraryCollectionExportView::chooseDestinationFolder()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Choose Export Folder");
    settings.files = false;
    settings.folders = true;
    settings.multiple = false;
    // No value leaves the destination as it was; an empty list, by contrast, would clear it in the
    // state.
    if (const std::optional<QList<QUrl>> chosen = m_choose(settings, this))
        m_state->setChosenDestination(*chosen);
}

void LibraryCollectionExportView::closeWindow()
{
    // Work is stopped first, because closing the window may destroy the view and its state with
    // it.
    stopAllWork();
    // The utility window forgets its key when it closes.
    if (QWidget* top = window())
        top->close();
}

// Sets each part anew from the state on every changed signal, whether that came from a choice, a
// run or the library, so it must give the same picture however often it is called.
void LibraryCollectionExportView::refresh()
{
    const LibraryCollectionExportViewState& state = *m_state;
    const bool busy = state.isBusy();
    // The choices are locked during a run, since changing one drops the preview and cancels the
    // task making it.
    m_chooseFolder->setEnabled(!busy);
    m_includeSmart->setEnabled(!busy);
    m_copyFiles->setEnabled(!busy);
    m_destinationLabel->setFullText(state.destinationFolder().value_or(QStringLiteral("No destination selected")));
    // The look is set both ways, because the label may still carry that of the other case.
    if (state.destinationFolder())
        m_destinationLabel->setForegroundRole(QPalette::WindowText);
    else
        showAsSecondaryText(m_destinationLabel);
    m_optionsCaption->setText(Presentation::optionsCaption(state.options().copyAudioFiles));
    m_available->setText(
        Presentation::availableLine(state.library().playlists().size(), state.library().tracks().size()));

    showPreview();

    m_progressBlock->setVisible(state.isExporting());
    const qsizetype exportable = state.exportablePlaylistCount();
    // A range of 0 to 0 would turn the bar into Qt's endless busy animation, so the maximum is at
    // least 1: 12 exportable playlists give 0 to 12, none give 0 to 1.
    m_progressBar->setRange(0, int(std::max<qsizetype>(1, exportable)));
    // Comes after the new range, because the value is capped at the maximum, and the library's
    // count may have changed during an export.
    showProgress();

    showReport();

    m_cancelButton->setVisible(busy);
    m_previewButton->setVisible(!busy);
    m_exportButton->setVisible(!busy);
    const bool mayStart = Presentation::mayStart(state.destinationFolder().has_value(), exportable);
    m_previewButton->setEnabled(mayStart);
    m_exportButton->setEnabled(mayStart);
}

void LibraryCollectionExportView::showProgress()
{
    // QProgressBar ignores a value outside its range, so the count is capped: 12 handled against a
    // maximum of 10 shows as 10.
    m_progressBar->setValue(std::min(m_state->completed(), m_progressBar->maximum()));
    m_progressLabel->setFullText(m_state->progressLine());
}

void LibraryCollectionExportView::showPreview()
{
    const std::optional<LibraryCollectionExportPreview>& preview = m_state->preview();
    const std::optional<QString> failure = m_state->previewFailureLine();
    m_previewBox->setVisible(preview.has_value());
    m_previewFailure->setVisible(failure.has_value());
    if (failure)
        m_previewFailure->setText(*failure);
    if (!preview)
        return;
    m_previewHeadline->setText(Presentation::previewHeadline(*preview));
    m_previewDetail->setText(Presentation::previewDetailLine(*preview, m_state->options().copyAudioFiles));
    const std::optional<QString> planned = Presentation::plannedLine(*preview);
    m_planned->setVisible(planned.has_value());
    m_planned->setText(planned.value_or(QString()));
}

void LibraryCollectionExportView::showReport()
{
    const std::optional<LibraryCollectionExportReport>& report = m_state->report();
    // Asked before setVisible() changes the answer. isHidden() tells the box's own state even
    // while the window isn't shown, and a report already on display doesn't scroll the window
    // again on a later refresh.
    const bool appearing = report.has_value() && m_resultBox->isHidden();
    m_resultBox->setVisible(report.has_value());
    if (!report)
        return;
    // This just schedules the scrolling; the texts below are set before the timer can fire, so the
    // box has its final content by then.
    if (appearing)
        revealWhenLaidOut(m_scroll, m_resultBox);
    m_reportHeadline->setText(Presentation::reportHeadline(*report));
    const QList<QString> lines = Presentation::failureLines(*report);
    for (int i = 0; i < m_failureLines.size(); ++i) {
        m_failureLines[i]->setVisible(i < lines.size());
        m_failureLines[i]->setText(i < lines.size() ? lines[i] : QString());
    }
}

} // namespace vesk

#include "moc_LibraryCollectionExportView.cpp"
