#include "ui/conversion/AudioConversionView.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"
#include "ui/conversion/AudioConversionPresentation.h"
#include "ui/conversion/AudioConversionSources.h"
#include "ui/conversion/ConversionOperationToken.h"
#include "ui/conversion/ConversionStatusLine.h"
#include "ui/conversion/ConversionWindowParts.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskRunner.h"
#include "core/VeskUuid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QShortcut>
#include <QStringListModel>
#include <QVBoxLayout>

namespace vesk {

namespace Presentation = AudioConversionPresentation;

namespace {
constexpr int kPadding = 20;
constexpr int kRowSpacing = 16;
constexpr int kSourceListHeight = 110;
constexpr int kFormatMenuWidth = 310;
constexpr int kBitDepthMenuWidth = 150;
constexpr int kBitrateMenuWidth = 160;

} // namespace

AudioConversionView::AudioConversionView(
    ConversionOperationToken token, QWidget* parent, FileChooser choose, Calls calls)
    : QWidget(parent)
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
    layout->addWidget(makeSourcesBox());
    layout->addWidget(makeOutputBox());
    layout->addWidget(makePreflightBox());
    m_preflightFailure = new ConversionStatusLine(ConversionStatusLine::Tone::failure, false, 3, column);
    layout->addWidget(m_preflightFailure);
    layout->addWidget(makeProgressBlock());
    layout->addWidget(makeResultBox());
    layout->addStretch(1);
    m_scroll = layOutConversionWindow(this, column, makeBottomRow(), kPadding);

    // Return activates Convert, the window's default button.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_convertButton->isVisible() && m_convertButton->isEnabled())
                m_convertButton->click();
        });
    }
    refresh();
}

AudioConversionView::~AudioConversionView()
{
    // Nothing a running task returns is applied any more; each task gives
    // the process-wide token back when it ends.
    m_preflightSlot.cancel();
    m_conversionSlot.cancel();
}

QWidget* AudioConversionView::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeConversionHeading(QStringLiteral("Audio Converter"), header));
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), header);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &AudioConversionView::closeWindow);
    row->addWidget(close);
    return header;
}

QGroupBox* AudioConversionView::makeSourcesBox()
{
    QGroupBox* box = makeConversionBox(QStringLiteral("Source Files"), 10, nullptr);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_chooseFiles = new QPushButton(QStringLiteral("Choose Audio Files\u2026"), box);
    m_clear = new QPushButton(QStringLiteral("Clear"), box);
    m_count = makeConversionText(ShellTextStyle::body, box);
    showAsSecondaryText(m_count);
    buttons->addWidget(m_chooseFiles);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_count);
    box->layout()->addItem(buttons);

    // A list view draws only the rows in sight, so ten thousand paths cost
    // no more than ten.
    m_sourceModel = new QStringListModel(this);
    m_sourceList = new QListView(box);
    m_sourceList->setModel(m_sourceModel);
    m_sourceList->setFixedHeight(kSourceListHeight);
    m_sourceList->setFont(monospacedCaptionFont());
    m_sourceList->setTextElideMode(Qt::ElideMiddle);
    m_sourceList->setUniformItemSizes(true);
    m_sourceList->setSpacing(2);
    m_sourceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sourceList->setSelectionMode(QAbstractItemView::NoSelection);
    m_sourceList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_sourceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->layout()->addWidget(m_sourceList);

    m_notAdded = new ConversionStatusLine(ConversionStatusLine::Tone::warning, true, 2, box);
    box->layout()->addWidget(m_notAdded);

    connect(m_chooseFiles, &QPushButton::clicked, this, &AudioConversionView::chooseSourceFiles);
    connect(m_clear, &QPushButton::clicked, this, &AudioConversionView::clearSources);
    return box;
}

QGroupBox* AudioConversionView::makeOutputBox()
{
    QGroupBox* box = makeConversionBox(QStringLiteral("Output"), 12, nullptr);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(16);
    m_format = new QComboBox;
    for (const AudioConversionFormat::Kind kind : AudioConversionFormat::kAllKinds)
        m_format->addItem(Presentation::formatTitle(kind), AudioConversionFormat::rawValue(kind));
    m_format->setCurrentIndex(m_format->findData(AudioConversionFormat::rawValue(m_selectedFormat.kind)));
    m_bitDepth = new QComboBox;
    for (const int bits : Presentation::bitDepthChoices())
        m_bitDepth->addItem(Presentation::bitDepthTitle(bits), bits);
    m_bitDepth->setCurrentIndex(m_bitDepth->findData(m_pcmBitDepth));
    m_bitrate = new QComboBox;
    for (const int kbps : Presentation::bitrateChoices())
        m_bitrate->addItem(Presentation::bitrateTitle(kbps), kbps);
    m_bitrate->setCurrentIndex(m_bitrate->findData(m_aacBitrateKbps));
    pickers->addWidget(makeTitledMenu(QStringLiteral("Format"), m_format, kFormatMenuWidth, box));
    m_bitratePair = makeTitledMenu(QStringLiteral("Bitrate"), m_bitrate, kBitrateMenuWidth, box);
    m_bitDepthPair = makeTitledMenu(QStringLiteral("Bit depth"), m_bitDepth, kBitDepthMenuWidth, box);
    pickers->addWidget(m_bitratePair);
    pickers->addWidget(m_bitDepthPair);
    pickers->addStretch(1);
    box->layout()->addItem(pickers);

    auto* destination = new QHBoxLayout;
    destination->setSpacing(10);
    m_chooseDestination = new QPushButton(QStringLiteral("Destination Folder\u2026"), box);
    m_destinationLabel = new ElidedLabel(Qt::ElideMiddle, box);
    m_destinationLabel->setTextFormat(Qt::PlainText);
    destination->addWidget(m_chooseDestination);
    destination->addWidget(m_destinationLabel, 1);
    box->layout()->addItem(destination);

    m_overwrite = new QCheckBox(QStringLiteral("Overwrite files with the same name"), box);
    box->layout()->addWidget(m_overwrite);

    connect(m_chooseDestination, &QPushButton::clicked, this, &AudioConversionView::chooseDestinationFolder);
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (const auto kind = AudioConversionFormat::kindFromRawValue(m_format->itemData(index).toString()))
            m_selectedFormat = AudioConversionFormat{*kind};
        invalidatePreflight();
    });
    connect(m_bitDepth, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_pcmBitDepth = m_bitDepth->itemData(index).toInt();
        invalidatePreflight();
    });
    connect(m_bitrate, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_aacBitrateKbps = m_bitrate->itemData(index).toInt();
        invalidatePreflight();
    });
    connect(m_overwrite, &QCheckBox::toggled, this, [this](bool on) {
        m_overwriteExisting = on;
        invalidatePreflight();
    });
    return box;
}

QGroupBox* AudioConversionView::makePreflightBox()
{
    m_preflightBox = makeConversionBox(QStringLiteral("Preflight"), 6, nullptr);
    m_preflightHeadline = makeConversionText(ShellTextStyle::headline, m_preflightBox);
    m_preflightHeadline->setWordWrap(true);
    m_inputData = makeConversionText(ShellTextStyle::body, m_preflightBox);
    showAsSecondaryText(m_inputData);
    m_conflict = new ConversionStatusLine(ConversionStatusLine::Tone::failure, true, 2, m_preflightBox);
    m_overwriteWarning = new ConversionStatusLine(ConversionStatusLine::Tone::warning, true, 2, m_preflightBox);
    m_planned = makePlannedNamesLabel(m_preflightBox);
    for (QWidget* line : {static_cast<QWidget*>(m_preflightHeadline), static_cast<QWidget*>(m_inputData),
             static_cast<QWidget*>(m_conflict), static_cast<QWidget*>(m_overwriteWarning),
             static_cast<QWidget*>(m_planned)})
        m_preflightBox->layout()->addWidget(line);
    return m_preflightBox;
}

QWidget* AudioConversionView::makeProgressBlock()
{
    const ConversionProgressBlock parts = makeConversionProgressBlock(Qt::ElideMiddle);
    m_progressBar = parts.bar;
    m_progressLabel = parts.label;
    return m_progressBlock = parts.block;
}

QGroupBox* AudioConversionView::makeResultBox()
{
    ConversionResultBox parts = makeConversionResultBox(Presentation::kListedFailures);
    m_resultHeadline = parts.headline;
    m_failureLines = std::move(parts.failureLines);
    return m_resultBox = parts.box;
}

QWidget* AudioConversionView::makeBottomRow()
{
    const ConversionBottomRow parts
        = makeConversionBottomRow(Presentation::captionText(), QStringLiteral("Preflight"), QStringLiteral("Convert"));
    m_cancelButton = parts.cancel;
    m_preflightButton = parts.check;
    m_convertButton = parts.run;
    connect(m_cancelButton, &QPushButton::clicked, this, &AudioConversionView::cancelRunningOperation);
    connect(m_preflightButton, &QPushButton::clicked, this, &AudioConversionView::startPreflight);
    connect(m_convertButton, &QPushButton::clicked, this, &AudioConversionView::startConversion);
    return parts.row;
}

AudioConversionOptions AudioConversionView::options() const
{
    return AudioConversionOptions{m_selectedFormat, m_pcmBitDepth, m_aacBitrateKbps, m_overwriteExisting};
}

bool AudioConversionView::isBusy() const
{
    return m_converting || m_preflightSlot.isRunning();
}

void AudioConversionView::chooseSourceFiles()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Choose Audio Files");
    settings.files = true;
    settings.folders = false;
    settings.multiple = true;
    const std::optional<QList<QUrl>> chosen = m_choose(settings, this);
    if (!chosen)
        return;
    const AudioConversionSources::Addition addition = AudioConversionSources::add(m_sources, *chosen);
    if (addition.notAdded > 0)
        m_notAddedCount = addition.notAdded;
    else if (addition.changed)
        m_notAddedCount = 0;
    m_sources = addition.sources;
    m_sourceModel->setStringList(m_sources);
    m_results.clear();
    invalidatePreflight();
}

void AudioConversionView::clearSources()
{
    m_sources.clear();
    m_sourceModel->setStringList({});
    m_notAddedCount = 0;
    m_results.clear();
    invalidatePreflight();
}

void AudioConversionView::chooseDestinationFolder()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Choose Destination Folder");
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
    invalidatePreflight();
}

void AudioConversionView::invalidatePreflight()
{
    m_preflightSlot.cancel();
    m_preflight.reset();
    m_preflightError.reset();
    refresh();
}

void AudioConversionView::startPreflight()
{
    if (!Presentation::mayStart(m_sources.size(), m_destination.has_value()) || m_preflightSlot.isRunning()
        || m_conversionSlot.isRunning())
        return;
    const QUuid id = makeUuid();
    if (!m_token.claim(id))
        return;
    m_preflight.reset();
    m_preflightError.reset();
    runInBackground(
        this, m_preflightSlot,
        [preflight = m_calls.preflight, sources = m_sources, folder = *m_destination, options = options(), id,
            token = m_token](std::stop_token) {
            VeskResult<AudioConversionPreflight> report = preflight(sources, folder, options);
            token.releaseLater(id);
            return report;
        },
        [this](VeskResult<AudioConversionPreflight> report) { applyPreflight(std::move(report)); });
    m_preflightStop = m_preflightSlot.stopToken();
    refresh();
}

void AudioConversionView::applyPreflight(VeskResult<AudioConversionPreflight> report)
{
    if (report.ok()) {
        if (!m_preflightStop.stop_requested())
            m_preflight = *report;
    } else if (!report.error().isCancelled()) {
        m_preflightError = report.error().message;
    }
    refresh();
}

void AudioConversionView::startConversion()
{
    if (!Presentation::mayStart(m_sources.size(), m_destination.has_value()) || m_conversionSlot.isRunning()
        || m_preflightSlot.isRunning())
        return;
    const QUuid id = makeUuid();
    if (!m_token.claim(id))
        return;
    m_results.clear();
    m_completed = 0;
    m_currentFile.clear();
    m_converting = true;

    // Progress comes from a worker; each report hops to the main thread and
    // counts only while this run is current and not cancelled.
    auto runID = std::make_shared<QUuid>();
    QPointer<AudioConversionView> self(this);
    AudioBatchConverter::ProgressCallback progress = [self, runID](int completed, int, const QString& name) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, runID, completed, name] {
                if (self)
                    self->applyConversionProgress(*runID, completed, name);
            },
            Qt::QueuedConnection);
    };
    *runID = runInBackground(
        this, m_conversionSlot,
        [convert = m_calls.convertBatch, sources = m_sources, folder = *m_destination, options = options(), id,
            progress = std::move(progress), token = m_token](std::stop_token) {
            QList<AudioConversionResult> results = convert(sources, folder, options, progress);
            token.releaseLater(id);
            return results;
        },
        [this](QList<AudioConversionResult> results) { finishConversion(std::move(results)); });
    m_conversionStop = m_conversionSlot.stopToken();
    refresh();
}

void AudioConversionView::applyConversionProgress(const QUuid& id, int completed, const QString& fileName)
{
    if (!m_conversionSlot.isCurrent(id) || m_conversionStop.stop_requested())
        return;
    m_completed = completed;
    m_currentFile = fileName;
    m_progressBar->setValue(m_completed);
    m_progressLabel->setFullText(Presentation::progressLine(m_currentFile));
}

void AudioConversionView::finishConversion(QList<AudioConversionResult> results)
{
    if (!m_conversionStop.stop_requested()) {
        m_completed = int(results.size());
        m_results = std::move(results);
    }
    m_converting = false;
    m_currentFile.clear();
    refresh();
}

void AudioConversionView::cancelRunningOperation()
{
    m_preflightSlot.requestStop();
    m_conversionSlot.requestStop();
}

void AudioConversionView::stopAllWork()
{
    m_preflightSlot.cancel();
    m_conversionSlot.cancel();
    m_converting = false;
    m_currentFile.clear();
    refresh();
}

void AudioConversionView::closeWindow()
{
    stopAllWork();
    // The utility window forgets its key when it closes.
    if (QWidget* top = window())
        top->close();
}

void AudioConversionView::refresh()
{
    const bool busy = isBusy();
    m_chooseFiles->setEnabled(!busy);
    m_clear->setEnabled(!busy && !m_sources.isEmpty());
    m_count->setText(Presentation::fileCountText(m_sources.size()));
    m_notAdded->setVisible(m_notAddedCount > 0);
    if (m_notAddedCount > 0)
        m_notAdded->setText(Presentation::notAddedNotice(m_notAddedCount));

    const bool bitrate = Presentation::usesBitrate(m_selectedFormat.kind);
    m_bitratePair->setVisible(bitrate);
    m_bitDepthPair->setVisible(!bitrate);
    for (QWidget* control : {static_cast<QWidget*>(m_format), static_cast<QWidget*>(m_bitDepth),
             static_cast<QWidget*>(m_bitrate), static_cast<QWidget*>(m_chooseDestination),
             static_cast<QWidget*>(m_overwrite)})
        control->setEnabled(!busy);
    m_destinationLabel->setFullText(m_destination.value_or(QStringLiteral("No destination selected")));
    if (m_destination)
        m_destinationLabel->setForegroundRole(QPalette::WindowText);
    else
        showAsSecondaryText(m_destinationLabel);

    showPreflight();

    m_progressBlock->setVisible(m_converting);
    m_progressBar->setRange(0, std::max<int>(1, int(m_sources.size())));
    m_progressBar->setValue(std::min(m_completed, m_progressBar->maximum()));
    m_progressLabel->setFullText(Presentation::progressLine(m_currentFile));

    showResults();

    m_cancelButton->setVisible(busy);
    m_preflightButton->setVisible(!busy);
    m_convertButton->setVisible(!busy);
    m_preflightButton->setEnabled(Presentation::mayStart(m_sources.size(), m_destination.has_value()));
    m_convertButton->setEnabled(Presentation::mayConvert(m_sources.size(), m_destination.has_value(), m_preflight));
}

void AudioConversionView::showPreflight()
{
    m_preflightBox->setVisible(m_preflight.has_value());
    m_preflightFailure->setVisible(!m_preflight && m_preflightError);
    if (m_preflightError)
        m_preflightFailure->setText(Presentation::preflightFailedLine(*m_preflightError));
    if (!m_preflight)
        return;
    m_preflightHeadline->setText(Presentation::preflightHeadline(*m_preflight));
    m_inputData->setText(Presentation::inputDataLine(*m_preflight));
    const std::optional<QString> conflict = Presentation::conflictLine(*m_preflight);
    m_conflict->setVisible(conflict.has_value());
    m_conflict->setText(conflict.value_or(QString()));
    const std::optional<QString> overwrite = Presentation::overwriteLine(*m_preflight, m_overwriteExisting);
    m_overwriteWarning->setVisible(overwrite.has_value());
    m_overwriteWarning->setText(overwrite.value_or(QString()));
    const std::optional<QString> planned = Presentation::plannedLine(*m_preflight);
    m_planned->setVisible(planned.has_value());
    m_planned->setText(planned.value_or(QString()));
}

void AudioConversionView::showResults()
{
    m_resultBox->setVisible(!m_results.isEmpty());
    if (m_results.isEmpty())
        return;
    m_resultHeadline->setText(Presentation::resultHeadline(m_results));
    const QList<QString> lines = Presentation::failureLines(m_results);
    for (int i = 0; i < m_failureLines.size(); ++i) {
        m_failureLines[i]->setVisible(i < lines.size());
        m_failureLines[i]->setText(i < lines.size() ? lines[i] : QString());
    }
}

} // namespace vesk
