#include "ui/conversion/LibraryCollectionExportView.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SecondaryText.h"
#include "ui/conversion/CollectionExportPresentation.h"
#include "ui/conversion/ConversionOperationToken.h"
#include "ui/conversion/ConversionStatusLine.h"
#include "ui/conversion/ConversionWindowParts.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskRunner.h"
#include "core/VeskUuid.h"
#include "library/MusicLibraryStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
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

LibraryCollectionExportView::LibraryCollectionExportView(
    MusicLibraryStore& library, ConversionOperationToken token, QWidget* parent, FileChooser choose, Calls calls)
    : QWidget(parent)
    , m_library(library)
    , m_choose(std::move(choose))
    , m_calls(std::move(calls))
    , m_token(std::move(token))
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
    m_previewFailure = new ConversionStatusLine(ConversionStatusLine::Tone::failure, false, 3, column);
    layout->addWidget(m_previewFailure);
    layout->addWidget(makeProgressBlock());
    layout->addWidget(makeResultBox());
    layout->addStretch(1);
    m_scroll = layOutConversionWindow(this, column, makeBottomRow(), kPadding);

    // Return activates Export, the window's default button.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_exportButton->isVisible() && m_exportButton->isEnabled())
                m_exportButton->click();
        });
    }
    // The counts follow the library; a shown preview stays until an option,
    // the folder or a new preview replaces it.
    for (auto signal : {&MusicLibraryStore::tracksChanged, &MusicLibraryStore::playlistsChanged})
        connect(&m_library, signal, this, &LibraryCollectionExportView::refresh);
    refresh();
}

LibraryCollectionExportView::~LibraryCollectionExportView()
{
    // Nothing a running task returns is applied any more; each task gives
    // the process-wide token back when it ends.
    m_previewSlot.cancel();
    m_exportSlot.cancel();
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
    m_includeSmart->setChecked(m_options.includeSmartPlaylists);
    m_copyFiles = new QCheckBox(QStringLiteral("Copy audio files into an organized Media folder"), box);
    m_copyFiles->setChecked(m_options.copyAudioFiles);
    m_optionsCaption = makeConversionText(ShellTextStyle::caption, box);
    m_optionsCaption->setWordWrap(true);
    showAsSecondaryText(m_optionsCaption);
    box->layout()->addWidget(m_includeSmart);
    box->layout()->addWidget(m_copyFiles);
    box->layout()->addWidget(m_optionsCaption);
    connect(m_includeSmart, &QCheckBox::toggled, this, [this](bool on) {
        m_options.includeSmartPlaylists = on;
        invalidatePreview();
    });
    connect(m_copyFiles, &QCheckBox::toggled, this, [this](bool on) {
        m_options.copyAudioFiles = on;
        invalidatePreview();
    });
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

bool LibraryCollectionExportView::isBusy() const
{
    return m_exporting || m_previewSlot.isRunning();
}

qsizetype LibraryCollectionExportView::exportablePlaylistCount() const
{
    return Presentation::exportablePlaylistCount(m_library.playlists(), m_options.includeSmartPlaylists);
}

void LibraryCollectionExportView::chooseDestinationFolder()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Choose Export Folder");
    settings.files = false;
    settings.folders = true;
    settings.multiple = false;
    const std::optional<QList<QUrl>> chosen = m_choose(settings, this);
    if (!chosen)
        return;
    if (chosen->isEmpty())
        m_destination.reset();
    else
        m_destination = VeskPaths::standardizedPath(chosen->constFirst());
    invalidatePreview();
}

void LibraryCollectionExportView::invalidatePreview()
{
    m_previewSlot.cancel();
    m_preview.reset();
    m_previewError.reset();
    refresh();
}

LibraryCollectionExportView::Run LibraryCollectionExportView::beginRun(
    VeskOperationSlot& slot, std::stop_token& stop, const QUuid& tokenID)
{
    const VeskOperationSlot::Ticket ticket = slot.start();
    stop = ticket.stopToken;
    return Run{ticket.id, tokenID, *m_destination, m_options};
}

void LibraryCollectionExportView::requestSnapshot(const Run& run, std::stop_token stop,
    void (LibraryCollectionExportView::*next)(const Run&, VeskResult<LibraryCollectionExportSnapshot>))
{
    // Answered also after the window has gone, so that the token is given back.
    QPointer<LibraryCollectionExportView> self(this);
    m_library.collectionExportSnapshot(run.options.includeSmartPlaylists, stop, QCoreApplication::instance(),
        [self, run, next, token = m_token](VeskResult<LibraryCollectionExportSnapshot> snapshot) mutable {
            if (!self) {
                token.release(run.tokenID);
                return;
            }
            (self->*next)(run, std::move(snapshot));
        });
}

void LibraryCollectionExportView::startPreview()
{
    if (!m_destination || m_previewSlot.isRunning() || m_exportSlot.isRunning())
        return;
    const QUuid tokenID = makeUuid();
    if (!m_token.claim(tokenID))
        return;
    m_preview.reset();
    m_previewError.reset();
    const Run run = beginRun(m_previewSlot, m_previewStop, tokenID);
    requestSnapshot(run, m_previewStop, &LibraryCollectionExportView::continuePreview);
    refresh();
}

void LibraryCollectionExportView::continuePreview(const Run& run, VeskResult<LibraryCollectionExportSnapshot> snapshot)
{
    if (!m_previewSlot.isCurrent(run.id)) {
        m_token.release(run.tokenID);
        return;
    }
    if (!snapshot.ok() || m_previewStop.stop_requested()) {
        m_token.release(run.tokenID);
        m_previewSlot.finish(run.id);
        if (!snapshot.ok() && !snapshot.error().isCancelled())
            m_previewError = snapshot.error().message;
        refresh();
        return;
    }
    runInBackground(
        this, m_previewSlot,
        [preview = m_calls.preview, snapshot = std::move(*snapshot), run, token = m_token](std::stop_token) {
            VeskResult<LibraryCollectionExportPreview> result = preview(snapshot, run.destination, run.options);
            token.releaseLater(run.tokenID);
            return result;
        },
        [this](VeskResult<LibraryCollectionExportPreview> result) {
            if (result.ok()) {
                if (!m_previewStop.stop_requested())
                    m_preview = *result;
            } else if (!result.error().isCancelled()) {
                m_previewError = result.error().message;
            }
            refresh();
        });
    m_previewStop = m_previewSlot.stopToken();
}

void LibraryCollectionExportView::startExport()
{
    if (!m_destination || m_exportSlot.isRunning() || m_previewSlot.isRunning())
        return;
    const QUuid tokenID = makeUuid();
    if (!m_token.claim(tokenID))
        return;
    m_report.reset();
    m_completed = 0;
    m_currentName.clear();
    m_exporting = true;
    const Run run = beginRun(m_exportSlot, m_exportStop, tokenID);
    requestSnapshot(run, m_exportStop, &LibraryCollectionExportView::continueExport);
    refresh();
}

void LibraryCollectionExportView::continueExport(const Run& run, VeskResult<LibraryCollectionExportSnapshot> snapshot)
{
    if (!m_exportSlot.isCurrent(run.id)) {
        m_token.release(run.tokenID);
        return;
    }
    if (!snapshot.ok() || m_exportStop.stop_requested()) {
        m_token.release(run.tokenID);
        m_exportSlot.finish(run.id);
        if (!snapshot.ok() && !snapshot.error().isCancelled())
            m_report = Presentation::failedReport(snapshot.error().message);
        finishExport();
        return;
    }
    // Progress comes from a worker; each report hops to the main thread and
    // counts only while this export is current and not cancelled.
    auto exportID = std::make_shared<QUuid>();
    QPointer<LibraryCollectionExportView> self(this);
    CollectionExportProgress progress = [self, exportID](int handled, int, const QString& name) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, exportID, handled, name] {
                if (self)
                    self->applyExportProgress(*exportID, handled, name);
            },
            Qt::QueuedConnection);
    };
    *exportID = runInBackground(
        this, m_exportSlot,
        [exportCollection = m_calls.exportCollection, snapshot = std::move(*snapshot), run,
            progress = std::move(progress), token = m_token](std::stop_token) {
            LibraryCollectionExportReport report = exportCollection(snapshot, run.destination, run.options, progress);
            token.releaseLater(run.tokenID);
            return report;
        },
        [this](LibraryCollectionExportReport report) {
            if (!m_exportStop.stop_requested())
                m_report = std::move(report);
            finishExport();
        });
    m_exportStop = m_exportSlot.stopToken();
}

void LibraryCollectionExportView::applyExportProgress(const QUuid& id, int handled, const QString& name)
{
    if (!m_exportSlot.isCurrent(id) || m_exportStop.stop_requested())
        return;
    m_completed = handled;
    m_currentName = name;
    m_progressBar->setValue(std::min(m_completed, m_progressBar->maximum()));
    m_progressLabel->setFullText(Presentation::progressLine(m_currentName));
}

void LibraryCollectionExportView::finishExport()
{
    m_exporting = false;
    m_currentName.clear();
    refresh();
}

void LibraryCollectionExportView::cancelRunningTasks()
{
    m_previewSlot.requestStop();
    m_exportSlot.requestStop();
}

void LibraryCollectionExportView::stopAllWork()
{
    m_previewSlot.cancel();
    m_exportSlot.cancel();
    m_exporting = false;
    m_currentName.clear();
    refresh();
}

void LibraryCollectionExportView::closeWindow()
{
    stopAllWork();
    // The utility window forgets its key when it closes.
    if (QWidget* top = window())
        top->close();
}

void LibraryCollectionExportView::refresh()
{
    const bool busy = isBusy();
    m_chooseFolder->setEnabled(!busy);
    m_includeSmart->setEnabled(!busy);
    m_copyFiles->setEnabled(!busy);
    m_destinationLabel->setFullText(m_destination.value_or(QStringLiteral("No destination selected")));
    if (m_destination)
        m_destinationLabel->setForegroundRole(QPalette::WindowText);
    else
        showAsSecondaryText(m_destinationLabel);
    m_optionsCaption->setText(Presentation::optionsCaption(m_options.copyAudioFiles));
    m_available->setText(Presentation::availableLine(m_library.playlists().size(), m_library.tracks().size()));

    showPreview();

    const qsizetype exportable = exportablePlaylistCount();
    m_progressBlock->setVisible(m_exporting);
    m_progressBar->setRange(0, int(std::max<qsizetype>(1, exportable)));
    m_progressBar->setValue(std::min(m_completed, m_progressBar->maximum()));
    m_progressLabel->setFullText(Presentation::progressLine(m_currentName));

    showReport();

    m_cancelButton->setVisible(busy);
    m_previewButton->setVisible(!busy);
    m_exportButton->setVisible(!busy);
    const bool mayStart = Presentation::mayStart(m_destination.has_value(), exportable);
    m_previewButton->setEnabled(mayStart);
    m_exportButton->setEnabled(mayStart);
}

void LibraryCollectionExportView::showPreview()
{
    m_previewBox->setVisible(m_preview.has_value());
    m_previewFailure->setVisible(!m_preview && m_previewError);
    if (m_previewError)
        m_previewFailure->setText(Presentation::previewFailedLine(*m_previewError));
    if (!m_preview)
        return;
    m_previewHeadline->setText(Presentation::previewHeadline(*m_preview));
    m_previewDetail->setText(Presentation::previewDetailLine(*m_preview, m_options.copyAudioFiles));
    const std::optional<QString> planned = Presentation::plannedLine(*m_preview);
    m_planned->setVisible(planned.has_value());
    m_planned->setText(planned.value_or(QString()));
}

void LibraryCollectionExportView::showReport()
{
    m_resultBox->setVisible(m_report.has_value());
    if (!m_report)
        return;
    m_reportHeadline->setText(Presentation::reportHeadline(*m_report));
    const QList<QString> lines = Presentation::failureLines(*m_report);
    for (int i = 0; i < m_failureLines.size(); ++i) {
        m_failureLines[i]->setVisible(i < lines.size());
        m_failureLines[i]->setText(i < lines.size() ? lines[i] : QString());
    }
}

} // namespace vesk
