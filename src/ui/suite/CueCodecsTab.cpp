/*
 * Shows a CUE sheet that can be sent to the play queue, beside a pane that decodes files through
 * FFmpeg and inspects, converts or exports DSD files. Each job asks for its files first, then
 * hands runSuiteOperation() a work callback and a second one that turns the result into a message.
 * Opening a sheet or inspecting a DSD file also stores the result in the tab, and the refresh
 * methods redraw from what is stored. The jobs share one runner, whose busy state disables the
 * buttons that start them. Conversion and DoP export need an inspected file first.
 */
#include "ui/suite/CueCodecsTab.h"

#include "ui/common/EmptyStateView.h"
#include "ui/common/ListRowDelegate.h"
#include "ui/common/PanelDivider.h"
#include "ui/suite/CueCodecsText.h"
#include "ui/suite/SuiteStyle.h"

#include "dsd/VeskDSDConverter.h"
#include "playlistformats/VeskCueSheetParser.h"
#include "state/appstate/AppState.h"
#include "suite/SuiteOperation.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

// With collapsing switched off in the splitter, these keep both panes in view: the tab needs at
// least 520 + 380 = 900 pixels plus the handle.
constexpr int kCuePaneMinimumWidth = 520;
constexpr int kCodecPaneMinimumWidth = 380;

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString baseName(const QString& path)
{
    // Drops the last extension only: "disc.1.dsf" gives "disc.1".
    return QFileInfo(path).completeBaseName();
}

FilePanelSettings openPanel(const QStringList& filters)
{
    // Everything but the filters keeps the defaults of FilePanelSettings.
    // decodeWithExtendedCodec() passes an empty list and so sets no filter.
    FilePanelSettings settings;
    settings.nameFilters = filters;
    return settings;
}

// A save panel for what is made from `sourcePath`: it opens beside the
// source and proposes the source's name with `nameEnding`.
FilePanelSettings savePanel(const QString& suffix, const QString& filter, const QString& sourcePath, const QString& nameEnding)
{
    FilePanelSettings settings;
    settings.kind = FilePanelSettings::Kind::save;
    settings.nameFilters = {filter};
    // For "/music/a.dsf" and the ending "-PCM.caf" the proposal is "a-PCM.caf" in "/music". The
    // ending brings its own dot, while `suffix` is given without one.
    settings.defaultName = baseName(sourcePath) + nameEnding;
    settings.defaultSuffix = suffix;
    settings.startingFolder = QFileInfo(sourcePath).absolutePath();
    return settings;
}

const QString kCafFilter = QStringLiteral("CAF audio (*.caf)");

} // namespace

CueCodecsTab::CueCodecsTab(AppState& appState, VeskProfessionalSuiteStore& store, FileChooser chooser, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_store(store)
    , m_chooser(std::move(chooser))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->addWidget(buildCuePane());
    split->addWidget(buildCodecPane());
    // Width to spare is shared roughly 3 to 2 in favour of the CUE pane.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split);
    // Connected after both panes are built, because refreshButtons() uses their buttons without
    // checking most of them.
    connect(&m_store.operations(), &SuiteOperationRunner::isBusyChanged, this, &CueCodecsTab::refreshButtons);
    // Brings the widgets in line with the stored state. Without these first calls the queue
    // buttons would show with no sheet, and Convert and Export would look ready with no file.
    refreshSheet();
    refreshDSDInfo();
    refreshButtons();
}

QWidget* CueCodecsTab::buildCuePane()
{
    auto* pane = new QWidget(this);
    pane->setMinimumWidth(kCuePaneMinimumWidth);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(makeSuiteText(QStringLiteral("CUE Sheet"), ShellTextStyle::headline, pane));
    header->addStretch(1);
    m_openCue = new QPushButton(QStringLiteral("Open CUE\u2026"), pane);
    m_replaceQueue = new QPushButton(QStringLiteral("Replace Queue"), pane);
    m_addToQueue = new QPushButton(QStringLiteral("Add to Queue"), pane);
    header->addWidget(m_openCue);
    header->addWidget(m_replaceQueue);
    header->addWidget(m_addToQueue);
    column->addLayout(header);

    // refreshSheet() picks the page by number, so the order matters: 0 is the empty state, 1 the
    // sheet.
    m_sheetStack = new QStackedWidget(pane);
    m_sheetStack->addWidget(new EmptyStateView(PlayerSymbol::docText, QStringLiteral("No CUE Loaded"),
        QStringLiteral("Open a CUE file to inspect FILE, TRACK, INDEX and PREGAP entries."), m_sheetStack));
    auto* sheet = new QWidget(m_sheetStack);
    auto* sheetColumn = new QVBoxLayout(sheet);
    sheetColumn->setContentsMargins(0, 0, 0, 0);
    sheetColumn->setSpacing(4);
    m_heading = makeSuiteText(QString(), ShellTextStyle::title, sheet);
    m_performer = makeSuiteText(QString(), ShellTextStyle::body, sheet);
    showInTone(m_performer, SuiteTone::secondary);
    m_tracks = new QListWidget(sheet);
    m_tracks->setAccessibleName(QStringLiteral("Tracks"));
    m_tracks->setItemDelegate(new ListRowDelegate(m_tracks));
    m_tracks->setSelectionMode(QAbstractItemView::NoSelection);
    // Lets the view measure one row and reuse its size. This holds as long as the rows share one
    // layout; refreshSheet() gives each a first line and a caption.
    m_tracks->setUniformItemSizes(true);
    sheetColumn->addWidget(m_heading);
    sheetColumn->addWidget(m_performer);
    sheetColumn->addWidget(m_tracks, 1);
    m_sheetStack->addWidget(sheet);
    column->addWidget(m_sheetStack, 1);

    connect(m_openCue, &QPushButton::clicked, this, &CueCodecsTab::openCueSheet);
    connect(m_replaceQueue, &QPushButton::clicked, this, [this] { loadCueSheetIntoQueue(true); });
    connect(m_addToQueue, &QPushButton::clicked, this, [this] { loadCueSheetIntoQueue(false); });
    return pane;
}

QWidget* CueCodecsTab::buildCodecPane()
{
    auto* pane = new QWidget(this);
    pane->setMinimumWidth(kCodecPaneMinimumWidth);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(makeSuiteText(QStringLiteral("Extended Codec Bridge"), ShellTextStyle::headline, pane));
    // Looked up once, while the pane is built: the choice between the path with its decode button
    // and the explanatory note stays for the life of the tab.
    const std::optional<QString>& ffmpeg = m_store.services().ffmpegPath();
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(new SuiteSymbolLabel(
        ffmpeg ? PlayerSymbol::checkmarkCircleFill : PlayerSymbol::exclamationTriangleFill,
        ffmpeg ? SuiteTone::green : SuiteTone::orange, 13, pane));
    QLabel* found = makeSuiteText(ffmpeg ? QStringLiteral("FFmpeg found") : QStringLiteral("FFmpeg helper not found"),
        ShellTextStyle::body, pane);
    status->addWidget(found);
    status->addStretch(1);
    column->addLayout(status);
    if (ffmpeg) {
        QLabel* path = makeSuiteText(*ffmpeg, ShellTextStyle::caption, pane);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system's fixed font comes with a size of its own, so the caption's size is copied to
        // keep the path in step with the text around it.
        mono.setPointSizeF(path->font().pointSizeF());
        path->setFont(mono);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(path);
        m_decode = new QPushButton(QStringLiteral("Decode File to PCM CAF\u2026"), pane);
        column->addWidget(m_decode, 0, Qt::AlignLeft);
        connect(m_decode, &QPushButton::clicked, this, &CueCodecsTab::decodeWithExtendedCodec);
    } else {
        QLabel* note = makeSuiteText(
            QStringLiteral("FFmpeg's libraries remain the normal decoding path. The helper adds APE, WavPack, WMA, "
                           "Musepack and other formats without weakening the normal playback path."),
            ShellTextStyle::caption, pane);
        note->setWordWrap(true);
        showInTone(note, SuiteTone::secondary);
        column->addWidget(note);
    }
    column->addWidget(new PanelDivider(Qt::Horizontal, pane));
    column->addWidget(makeSuiteText(QStringLiteral("DSD / DoP"), ShellTextStyle::headline, pane));

    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    picker->addWidget(makeSuiteText(QStringLiteral("Output"), ShellTextStyle::body, pane));
    picker->addSpacing(10);
    auto* modes = new QButtonGroup(pane);
    // Clicking the checked button again leaves it checked, so the picker cannot end up with no
    // mode shown.
    modes->setExclusive(true);
    auto* pcm = new QPushButton(QStringLiteral("DSD to PCM"), pane);
    auto* dop = new QPushButton(QStringLiteral("DoP 1.1"), pane);
    for (QPushButton* button : {pcm, dop}) {
        button->setCheckable(true);
        modes->addButton(button);
        picker->addWidget(button);
    }
    picker->addStretch(1);
    m_pcmMode = pcm;
    m_dopMode = dop;
    column->addLayout(picker);
    // The settings store holds the mode and the buttons only mirror it: a click writes to the
    // store, whose change signal leads back here. A change made elsewhere therefore shows as well.
    const auto showMode = [this] {
        const bool isPCM = m_store.settings().dsdMode() == VeskDSDOutputMode::pcm;
        // On a switch to DoP this call has no effect, since an exclusive group does not let its
        // checked button be unchecked. The next call moves the check and clears this button.
        m_pcmMode->setChecked(isPCM);
        m_dopMode->setChecked(!isPCM);
    };
    showMode();
    connect(&m_store.settings(), &SuiteSettingsStore::dsdModeChanged, this, showMode);
    // Connected to clicked(), which setChecked() does not emit, so showMode() updating the buttons
    // does not write the mode back to the store.
    connect(pcm, &QPushButton::clicked, this, [this] { m_store.settings().setDSDMode(VeskDSDOutputMode::pcm); });
    connect(dop, &QPushButton::clicked, this, [this] { m_store.settings().setDSDMode(VeskDSDOutputMode::dop); });

    m_inspect = new QPushButton(QStringLiteral("Inspect DSF/DFF\u2026"), pane);
    column->addWidget(m_inspect, 0, Qt::AlignLeft);
    auto* exports = new QHBoxLayout;
    m_convert = new QPushButton(QStringLiteral("Convert to PCM\u2026"), pane);
    m_export = new QPushButton(QStringLiteral("Export DoP WAV\u2026"), pane);
    exports->addWidget(m_convert);
    exports->addWidget(m_export);
    exports->addStretch(1);
    column->addLayout(exports);
    m_dsdRows = new QWidget(pane);
    m_dsdForm = new QFormLayout(m_dsdRows);
    m_dsdForm->setContentsMargins(0, 0, 0, 0);
    m_dsdForm->setHorizontalSpacing(12);
    column->addWidget(m_dsdRows);
    column->addStretch(1);

    connect(m_inspect, &QPushButton::clicked, this, &CueCodecsTab::inspectDSDFile);
    connect(m_convert, &QPushButton::clicked, this, &CueCodecsTab::convertDSDToPCM);
    connect(m_export, &QPushButton::clicked, this, &CueCodecsTab::exportDSDAsDoP);
    return pane;
}

// Runs at start, whenever the runner's busy state changes and after a DSD inspection. Replace
// Queue and Add to Queue are left out because they hand over a parsed sheet directly, without
// using the runner.
void CueCodecsTab::refreshButtons()
{
    const bool busy = m_store.operations().isBusy();
    m_openCue->setEnabled(!busy);
    // The decode button is created only when the FFmpeg path was found, so it has to be tested
    // first.
    if (m_decode)
        m_decode->setEnabled(!busy);
    m_inspect->setEnabled(!busy);
    // Both work on the file inspected last, so being idle is not enough.
    m_convert->setEnabled(!busy && m_dsdURL.has_value());
    m_export->setEnabled(!busy && m_dsdURL.has_value());
}

void CueCodecsTab::refreshSheet()
{
    m_replaceQueue->setVisible(m_cueSheet.has_value());
    m_addToQueue->setVisible(m_cueSheet.has_value());
    m_sheetStack->setCurrentIndex(m_cueSheet ? 1 : 0);
    // Cleared before the early return and before refilling, so rows of an earlier sheet neither
    // linger nor mix with the new ones.
    m_tracks->clear();
    if (!m_cueSheet)
        return;
    m_heading->setText(CueCodecsText::sheetHeading(*m_cueSheet));
    m_performer->setText(m_cueSheet->performer);
    for (const VeskCueTrack& track : m_cueSheet->tracks) {
        // Passing the list as parent appends the item and makes the list its owner; clear() above
        // deletes it.
        auto* item = new QListWidgetItem(CueCodecsText::trackFirstLine(track), m_tracks);
        item->setData(ListRowDelegate::captionRole, CueCodecsText::trackSecondLine(track));
    }
}

void CueCodecsTab::refreshDSDInfo()
{
    // removeRow() deletes the row's widgets too and moves the later rows up, so removing row 0
    // until none is left empties the form.
    while (m_dsdForm->rowCount() > 0)
        m_dsdForm->removeRow(0);
    m_dsdRows->setVisible(m_dsdInfo.has_value());
    if (!m_dsdInfo)
        return;
    const auto add = [this](const QString& label, const QString& value) {
        QLabel* name = makeSuiteText(label, ShellTextStyle::body, m_dsdRows);
        QLabel* shown = makeSuiteText(value, ShellTextStyle::body, m_dsdRows);
        showInTone(shown, SuiteTone::secondary);
        m_dsdForm->addRow(name, shown);
    };
    add(QStringLiteral("Container"), m_dsdInfo->format);
    add(QStringLiteral("Rate"), CueCodecsText::dsdRateText(m_dsdInfo->sampleRate));
    add(QStringLiteral("Channels"), QString::number(m_dsdInfo->channels));
    add(QStringLiteral("Samples"), QString::number(m_dsdInfo->sampleCount));
    // Worked out from the DSD rate: DoP puts 16 DSD bits per channel in each PCM frame, so
    // 2,822,400 Hz needs a carrier of 2,822,400 / 16 = 176,400 Hz.
    add(QStringLiteral("DoP carrier"), CueCodecsText::dopCarrierText(m_dsdInfo->sampleRate));
}

std::optional<QUrl> CueCodecsTab::chooseOne(const FilePanelSettings& settings)
{
    // A missing chooser counts as a cancelled panel. Those cases, an empty choice and a URL that
    // is not a local file all give nullopt, so callers can use toLocalFile() without further
    // checks. Only the first URL is used.
    const std::optional<QList<QUrl>> chosen = m_chooser ? m_chooser(settings, this) : std::nullopt;
    if (!chosen || chosen->isEmpty() || !chosen->front().isLocalFile())
        return std::nullopt;
    return chosen->front();
}

void CueCodecsTab::loadCueSheetIntoQueue(bool replace)
{
    // Without a sheet this does nothing; the two buttons are hidden then as well.
    if (m_cueSheet)
        m_appState.queueIntake().loadCueSheetQueue(*m_cueSheet, replace, false);
}

void CueCodecsTab::openCueSheet()
{
    // Asked before the panel opens, so nobody picks a file for a job that cannot start.
    if (m_store.operations().isBusy())
        return;
    const std::optional<QUrl> url = chooseOne(openPanel({QStringLiteral("CUE sheets (*.cue)")}));
    if (!url)
        return;
    // The tab may be destroyed before the job ends. The pointer then turns null, which the result
    // callback checks before it touches the tab.
    QPointer<CueCodecsTab> self(this);
    // The two jobs that store their result in the tab pass changesViewState; the three that only
    // write a file pass finishesOnly.
    runSuiteOperation(m_store.operations(), QStringLiteral("Loading CUE\u2026"), SuiteResultUse::changesViewState,
        [url = *url](const SuiteOperationProgress&) { return VeskCueSheetParser::parse(url); },
        [self](VeskCueSheet& sheet) {
            // With the tab gone only the display is skipped; the operation still ends as succeeded
            // with its message.
            if (self) {
                self->m_cueSheet = sheet;
                self->refreshSheet();
            }
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded, CueCodecsText::cueLoadedText(sheet)};
        });
}

void CueCodecsTab::inspectDSDFile()
{
    if (m_store.operations().isBusy())
        return;
    const std::optional<QUrl> url = chooseOne(openPanel({QStringLiteral("DSD files (*.dsf *.dff)")}));
    if (!url)
        return;
    QPointer<CueCodecsTab> self(this);
    const QString path = url->toLocalFile();
    runSuiteOperation(m_store.operations(), QStringLiteral("Inspecting DSD\u2026"), SuiteResultUse::changesViewState,
        [path](const SuiteOperationProgress&) { return VeskDSDFileInfo::parse(path); },
        [self, url = *url, path](VeskDSDFileInfo& info) {
            if (self) {
                // Details and URL change together, so Convert and Export act on the file whose
                // details are shown. The buttons are refreshed too, because the first inspection
                // is what makes those two available.
                self->m_dsdInfo = info;
                self->m_dsdURL = url;
                self->refreshDSDInfo();
                self->refreshButtons();
            }
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded,
                QStringLiteral("Inspected ") + fileName(path)};
        });
}

void CueCodecsTab::decodeWithExtendedCodec()
{
    if (m_store.operations().isBusy())
        return;
    const std::optional<QUrl> source = chooseOne(openPanel({}));
    if (!source)
        return;
    const QString sourcePath = source->toLocalFile();
    // A CAF source keeps its name free: the proposal never names the source.
    const bool fromCAF = QFileInfo(sourcePath).suffix().compare(QLatin1String("caf"), Qt::CaseInsensitive) == 0;
    // "take.ape" proposes "take.caf", while "take.caf" or "take.CAF" proposes a name ending in
    // "-PCM.caf".
    const std::optional<QUrl> destination = chooseOne(savePanel(
        QStringLiteral("caf"), kCafFilter, sourcePath, fromCAF ? QStringLiteral("-PCM.caf") : QStringLiteral(".caf")));
    if (!destination)
        return;
    const QString destinationPath = destination->toLocalFile();
    // The decoder is handed over here and reaches the work callback as `bridge`. The callback
    // itself captures just the two paths, so it does not depend on the tab.
    runSuiteOperation(m_store.operations(), m_store.services().externalDecoder(),
        QStringLiteral("Decoding ") + fileName(sourcePath) + QStringLiteral("\u2026"), SuiteResultUse::finishesOnly,
        [sourcePath, destinationPath](VeskExtendedCodecBridge& bridge, const SuiteOperationProgress&) -> VeskResult<QString> {
            // The stop token is fetched inside the callback because it belongs to the task running
            // at that moment, not to the click that started it.
            const VeskStatus status = bridge.decodeToCAF(sourcePath, destinationPath, VeskTaskContext::currentStopToken());
            if (!status.ok())
                return status.error();
            // decodeToCAF() reports only a status, so on success the file name becomes the value
            // that the result callback puts in its message.
            return fileName(destinationPath);
        },
        [](QString& name) {
            // Uses nothing of the tab, so no QPointer is needed here.
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded, QStringLiteral("Decoded to ") + name};
        });
}

void CueCodecsTab::convertDSDToPCM()
{
    if (m_store.operations().isBusy() || !m_dsdURL)
        return;
    // Copied before the panel opens, so the job keeps this source even if another file is
    // inspected afterwards.
    const QString sourcePath = m_dsdURL->toLocalFile();
    const std::optional<QUrl> destination
        = chooseOne(savePanel(QStringLiteral("caf"), kCafFilter, sourcePath, QStringLiteral("-PCM.caf")));
    if (!destination)
        return;
    runSuiteOperation(m_store.operations(), m_store.services().dsdConverter(),
        QStringLiteral("Converting DSD to PCM\u2026"), SuiteResultUse::finishesOnly,
        [sourcePath, destinationPath = destination->toLocalFile()](VeskDSDConverter& converter,
            const SuiteOperationProgress&) {
            // Rate and quality are fixed in this call, and nothing from the Output picker is
            // passed on.
            return converter.convertToPCM(sourcePath, destinationPath, VeskDSDConverter::kPlaybackRate,
                VeskDSDConversionQuality::preview, VeskTaskContext::currentStopToken());
        },
        [](VeskDSDConversionReport& report) {
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded, CueCodecsText::pcmConversionText(report)};
        });
}

void CueCodecsTab::exportDSDAsDoP()
{
    if (m_store.operations().isBusy() || !m_dsdURL)
        return;
    const QString sourcePath = m_dsdURL->toLocalFile();
    // The "-DoP.wav" ending keeps this proposal apart from the "-PCM.caf" one for the same source:
    // "a.dsf" gives "a-DoP.wav" beside it.
    const std::optional<QUrl> destination = chooseOne(
        savePanel(QStringLiteral("wav"), QStringLiteral("WAV audio (*.wav)"), sourcePath, QStringLiteral("-DoP.wav")));
    if (!destination)
        return;
    runSuiteOperation(m_store.operations(), m_store.services().dsdConverter(),
        QStringLiteral("Creating DoP 1.1 carrier\u2026"), SuiteResultUse::finishesOnly,
        [sourcePath, destinationPath = destination->toLocalFile()](VeskDSDConverter& converter,
            const SuiteOperationProgress&) {
            // Takes no rate or quality, unlike convertToPCM(): DoP carries the DSD bits unchanged
            // inside PCM frames, so the carrier rate follows from the source.
            return converter.exportDoP(sourcePath, destinationPath, VeskTaskContext::currentStopToken());
        },
        [](VeskDSDConversionReport& report) {
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded, CueCodecsText::dopExportText(report)};
        });
}

} // namespace vesk

#include "moc_CueCodecsTab.cpp"
