/*
 * Builds the two panes for organizing the library on disk and synchronizing it to a device, and
 * starts the operations behind their buttons. An action stops if the store's runner is busy, asks
 * for a path, then hands runSuiteOperation a work step with copied settings and a finish step that
 * words the result. The two previews also store their result in the tab, where the refresh methods
 * draw it as a plan. Editing a setting drops the plan it belongs to. The runs that change files
 * read the settings afresh and do not use a stored plan.
 */
#include "ui/suite/OrganizeSyncTab.h"

#include "ui/common/ElidedLabel.h"

#include "ui/suite/OrganizeSyncText.h"
#include "ui/suite/SuiteStyle.h"

#include "library/MusicLibraryStore.h"
#include "suite/SuiteOperation.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace vesk {

namespace {

// These widths also set how far the tab can shrink: 470 + 430 = 900 pixels plus the splitter
// handle.
constexpr int kOrganizationPaneMinimumWidth = 470;
constexpr int kSyncPaneMinimumWidth = 430;
// Only the starting text of the template field; the operations use whatever the field holds when
// they start.
const QString kDefaultPattern = QStringLiteral("{artist}/{album}/{track:02} - {title}");
// Passed by synchronizeLibrary alone, as the preview call takes no playlist name.
const QString kSyncPlaylistName = QStringLiteral("Vesk Library");

// Empties a plan block before it is redrawn. takeAt returns null once the layout is empty, which
// ends the loop. A layout item does not own its widget, so both are deleted; freeing only the item
// would leave the old label on screen.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QLabel* planLine(const QString& text, ShellTextStyle style, SuiteTone tone, QWidget* parent)
{
    QLabel* label = makeSuiteText(text, style, parent);
    showInTone(label, tone);
    return label;
}

// Wraps a pane so that it scrolls vertically only. The pane is resized to the width of the scroll
// area, so long texts inside must wrap or be shortened to stay readable.
QWidget* scrolled(QWidget* content, int minimumWidth, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(minimumWidth);
    // The scroll area takes ownership of the content here, which is why the panes are created
    // without a parent.
    scroll->setWidget(content);
    return scroll;
}

// An orange warning line with its symbol.
QWidget* warningRow(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* warning = new QHBoxLayout(row);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(4);
    // Top alignment keeps the symbol beside the first line when the warning wraps; the text takes
    // all the remaining width.
    warning->addWidget(new SuiteSymbolLabel(PlayerSymbol::exclamationTriangleFill, SuiteTone::orange, 10, row), 0,
        Qt::AlignTop);
    QLabel* label = planLine(text, ShellTextStyle::caption2, SuiteTone::orange, row);
    label->setWordWrap(true);
    warning->addWidget(label, 1);
    return row;
}

// A path in the plan: the fixed-width font at the caption2 size, on one
// line shortened in the middle (a long path must not widen the pane), the
// whole path in its tooltip.
QLabel* pathLine(const QString& text, SuiteTone tone, QWidget* parent)
{
    auto* line = new ElidedLabel(Qt::ElideMiddle, parent);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the size comes from the shell font; the family stays the system's fixed-width one.
    mono.setPointSizeF(shellFont(ShellTextStyle::caption2, QApplication::font()).pointSizeF());
    line->setFont(mono);
    // File names may hold characters that look like markup, and plain text shows them as they are.
    line->setTextFormat(Qt::PlainText);
    line->setFullText(text);
    showInTone(line, tone);
    return line;
}

// The text lines of a plan block, top to bottom.
QList<QLabel*> labelsOf(const QWidget* block)
{
    QList<QLabel*> lines;
    for (QLabel* label : block->findChildren<QLabel*>()) {
        if (!qobject_cast<SuiteSymbolLabel*>(label))
            lines.append(label);
    }
    return lines;
}

} // namespace

// The panes must be built before the connections, because those use the controls the build methods
// create. Filling the encoding list also moves its index from -1 to 0, which goes unnoticed as
// nothing is connected yet. The library and the store are kept by reference and must outlive the
// tab.
OrganizeSyncTab::OrganizeSyncTab(const MusicLibraryStore& library, VeskProfessionalSuiteStore& store,
    FileChooser chooser, VolumeLister volumes, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_store(store)
    , m_chooser(std::move(chooser))
    , m_volumes(volumes ? std::move(volumes) : VolumeLister([] { return VeskDeviceSynchronizer::availableVolumes(); }))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    // Stops the user from dragging a pane down to nothing.
    split->setChildrenCollapsible(false);
    split->addWidget(scrolled(buildOrganizationPane(), kOrganizationPaneMinimumWidth, split));
    split->addWidget(scrolled(buildSyncPane(), kSyncPaneMinimumWidth, split));
    layout->addWidget(split);

    // The buttons depend on two things, whether an operation is running and whether the library
    // has tracks, so a change in either refreshes them.
    connect(&m_store.operations(), &SuiteOperationRunner::isBusyChanged, this, &OrganizeSyncTab::refreshButtons);
    connect(&m_library, &MusicLibraryStore::tracksChanged, this, &OrganizeSyncTab::refreshButtons);
    // A plan shows only what the settings it was made with would do.
    connect(m_template, &QLineEdit::textChanged, this, [this] {
        m_organizationPreview.reset();
        refreshOrganizationPlan();
    });
    connect(m_move, &QCheckBox::toggled, this, [this] {
        m_organizationPreview.reset();
        refreshOrganizationPlan();
    });
    // Encoding and deletion concern the device alone, so only the sync plan is dropped and an
    // organization plan stays on screen.
    connect(m_encoding, &QComboBox::currentIndexChanged, this, [this] {
        m_syncPreview.reset();
        refreshSyncPlan();
    });
    connect(m_delete, &QCheckBox::toggled, this, [this] {
        m_syncPreview.reset();
        refreshSyncPlan();
    });
    // No signal has arrived yet, so the first state is set by hand. Both plans are empty at this
    // point, and their blocks start hidden.
    refreshButtons();
    refreshOrganizationPlan();
    refreshSyncPlan();
}

QWidget* OrganizeSyncTab::buildOrganizationPane()
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(14, 14, 8, 14);
    QVBoxLayout* section = nullptr;
    // makeSuiteSection fills in `section`, the layout that receives the rows below, so it has to
    // run before anything is added there.
    column->addWidget(makeSuiteSection(QStringLiteral("Physical Library Organization"), 8, &section, pane));
    // The stretch takes up spare height, keeping the section at the top of the pane.
    column->addStretch(1);

    auto* templateRow = new QHBoxLayout;
    templateRow->addWidget(makeSuiteText(QStringLiteral("Template"), ShellTextStyle::body, pane));
    m_template = new QLineEdit(kDefaultPattern, pane);
    templateRow->addWidget(m_template, 1);
    section->addLayout(templateRow);
    QLabel* tokens = makeSuiteText(OrganizeSyncText::tokensCaption(), ShellTextStyle::caption, pane);
    tokens->setWordWrap(true);
    // The word joiners are for line breaking only; a screen reader reads
    // the plain text.
    tokens->setAccessibleName(OrganizeSyncText::tokensText());
    showInTone(tokens, SuiteTone::secondary);
    section->addWidget(tokens);
    m_move = new QCheckBox(QStringLiteral("Move files instead of copying"), pane);
    section->addWidget(m_move);
    auto* buttons = new QHBoxLayout;
    m_previewPlan = new QPushButton(QStringLiteral("Preview Plan\u2026"), pane);
    m_organize = new QPushButton(QStringLiteral("Organize Entire Library\u2026"), pane);
    buttons->addWidget(m_previewPlan);
    buttons->addWidget(m_organize);
    buttons->addStretch(1);
    section->addLayout(buttons);
    // The plan has a widget and layout of its own, so a refresh can clear and hide it without
    // touching the controls around it.
    m_organizationPlan = new QWidget(pane);
    m_organizationPlanLayout = new QVBoxLayout(m_organizationPlan);
    m_organizationPlanLayout->setContentsMargins(0, 0, 0, 0);
    m_organizationPlanLayout->setSpacing(4);
    section->addWidget(m_organizationPlan);
    m_undo = new QPushButton(QStringLiteral("Undo from Manifest\u2026"), pane);
    m_audit = new QPushButton(QStringLiteral("Audit Missing and PCM Duplicates\u2026"), pane);
    section->addWidget(m_undo, 0, Qt::AlignLeft);
    section->addWidget(m_audit, 0, Qt::AlignLeft);

    connect(m_previewPlan, &QPushButton::clicked, this, &OrganizeSyncTab::previewOrganization);
    connect(m_organize, &QPushButton::clicked, this, &OrganizeSyncTab::organizeLibrary);
    connect(m_undo, &QPushButton::clicked, this, &OrganizeSyncTab::undoOrganization);
    connect(m_audit, &QPushButton::clicked, this, &OrganizeSyncTab::auditLibrary);
    return pane;
}

QWidget* OrganizeSyncTab::buildSyncPane()
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(8, 14, 14, 14);
    QVBoxLayout* section = nullptr;
    column->addWidget(makeSuiteSection(QStringLiteral("Mounted Device Synchronization"), 8, &section, pane));
    column->addStretch(1);

    auto* encodingRow = new QHBoxLayout;
    encodingRow->addWidget(makeSuiteText(QStringLiteral("Encoding"), ShellTextStyle::body, pane));
    m_encoding = new QComboBox(pane);
    // Each entry carries its encoding as an integer, which previewSync and synchronizeLibrary read
    // back. The choice therefore depends on neither the label's wording nor its place in the list.
    for (const VeskDeviceSyncEncoding encoding : OrganizeSyncText::encodings())
        m_encoding->addItem(OrganizeSyncText::encodingLabel(encoding), int(encoding));
    encodingRow->addWidget(m_encoding);
    encodingRow->addStretch(1);
    section->addLayout(encodingRow);
    m_delete = new QCheckBox(QStringLiteral("Delete files not present in this sync set"), pane);
    section->addWidget(m_delete);
    QLabel* note = makeSuiteText(QStringLiteral("Synchronization targets writable removable/ejectable volumes, copies the "
                                                "complete library hierarchy and writes an M3U8 playlist. Existing files "
                                                "with matching size are skipped."),
        ShellTextStyle::caption, pane);
    note->setWordWrap(true);
    showInTone(note, SuiteTone::secondary);
    section->addWidget(note);
    auto* buttons = new QHBoxLayout;
    m_previewSync = new QPushButton(QStringLiteral("Preview Sync\u2026"), pane);
    m_synchronize = new QPushButton(QStringLiteral("Synchronize Entire Library\u2026"), pane);
    buttons->addWidget(m_previewSync);
    buttons->addWidget(m_synchronize);
    buttons->addStretch(1);
    section->addLayout(buttons);
    // Built like the organization plan's block: refreshSyncPlan deletes everything in this layout,
    // so no lasting control may be added to it.
    m_syncPlan = new QWidget(pane);
    m_syncPlanLayout = new QVBoxLayout(m_syncPlan);
    m_syncPlanLayout->setContentsMargins(0, 0, 0, 0);
    m_syncPlanLayout->setSpacing(4);
    section->addWidget(m_syncPlan);

    connect(m_previewSync, &QPushButton::clicked, this, &OrganizeSyncTab::previewSync);
    connect(m_synchronize, &QPushButton::clicked, this, &OrganizeSyncTab::synchronizeLibrary);
    return pane;
}

QList<QLabel*> OrganizeSyncTab::organizationPlanLines() const
{
    return labelsOf(m_organizationPlan);
}

QList<QLabel*> OrganizeSyncTab::syncPlanLines() const
{
    return labelsOf(m_syncPlan);
}

// Sets the buttons from two facts, whether there are tracks and whether an operation runs. Undo
// follows a flag of its own, since it works from a manifest file and not from the library's
// records.
void OrganizeSyncTab::refreshButtons()
{
    const auto states = OrganizeSyncText::actionStates(
        !m_library.tracks().isEmpty(), m_store.operations().isBusy());
    for (QPushButton* button : {m_previewPlan, m_organize, m_audit, m_previewSync, m_synchronize})
        button->setEnabled(states.libraryActions);
    m_undo->setEnabled(states.undo);
}

void OrganizeSyncTab::refreshOrganizationPlan()
{
    // Clearing comes before the check for a preview, so a dropped plan leaves no old lines behind
    // and repeated refreshes do not pile them up.
    clearLayout(m_organizationPlanLayout);
    m_organizationPlan->setVisible(m_organizationPreview.has_value());
    if (!m_organizationPreview)
        return;
    const auto lines = OrganizeSyncText::organizationPlan(*m_organizationPreview, m_move->isChecked());
    QLabel* counts = planLine(lines.counts, ShellTextStyle::caption, SuiteTone::primary, m_organizationPlan);
    counts->setWordWrap(true);
    m_organizationPlanLayout->addWidget(counts);
    QLabel* bytes = planLine(lines.bytes, ShellTextStyle::caption2, SuiteTone::secondary, m_organizationPlan);
    // The destination's full path is available as the tooltip of the size line.
    bytes->setToolTip(m_organizationPreview->destinationRoot);
    bytes->setWordWrap(true);
    m_organizationPlanLayout->addWidget(bytes);
    for (const QString& sample : lines.samples)
        m_organizationPlanLayout->addWidget(pathLine(sample, SuiteTone::tertiary, m_organizationPlan));
    // The second group of paths belongs to the warning and is drawn only with it, in the same
    // orange, to set it apart from the ordinary samples above.
    if (lines.emptyWarning) {
        m_organizationPlanLayout->addWidget(warningRow(*lines.emptyWarning, m_organizationPlan));
        for (const QString& path : lines.emptySamples)
            m_organizationPlanLayout->addWidget(pathLine(path, SuiteTone::orange, m_organizationPlan));
    }
}

// Works like refreshOrganizationPlan on the sync preview, but lists no paths: two lines and, if
// the text builder supplies one, a deletion warning.
void OrganizeSyncTab::refreshSyncPlan()
{
    clearLayout(m_syncPlanLayout);
    m_syncPlan->setVisible(m_syncPreview.has_value());
    if (!m_syncPreview)
        return;
    const auto lines = OrganizeSyncText::syncPlan(*m_syncPreview, m_delete->isChecked());
    QLabel* counts = planLine(lines.counts, ShellTextStyle::caption, SuiteTone::primary, m_syncPlan);
    counts->setWordWrap(true);
    m_syncPlanLayout->addWidget(counts);
    QLabel* bytes = planLine(lines.bytes, ShellTextStyle::caption2, SuiteTone::secondary, m_syncPlan);
    bytes->setToolTip(m_syncPreview->destinationVolume);
    bytes->setWordWrap(true);
    m_syncPlanLayout->addWidget(bytes);
    if (lines.deletionWarning)
        m_syncPlanLayout->addWidget(warningRow(*lines.deletionWarning, m_syncPlan));
}

// Returns one local folder path, or nothing. A missing chooser, a cancelled panel, an empty choice
// and a URL that is not a local file all look the same to the caller, which then starts nothing.
std::optional<QString> OrganizeSyncTab::chooseFolder(bool startAtVolume)
{
    FilePanelSettings settings;
    settings.files = false;
    settings.folders = true;
    if (startAtVolume) {
        // The volumes are listed anew on each call, so a device mounted since the last one can be
        // offered. The first becomes the starting folder; with none, the panel's default stays.
        const QStringList volumes = m_volumes();
        if (!volumes.isEmpty())
            settings.startingFolder = volumes.front();
    }
    const std::optional<QList<QUrl>> chosen = m_chooser ? m_chooser(settings, this) : std::nullopt;
    // The order matters: front() may be called only once the list is known to exist and not be
    // empty.
    if (!chosen || chosen->isEmpty() || !chosen->front().isLocalFile())
        return std::nullopt;
    return chosen->front().toLocalFile();
}

void OrganizeSyncTab::previewOrganization()
{
    // Asked before the panel opens, so the user is not made to choose a folder for an operation
    // that could not start.
    if (m_store.operations().isBusy())
        return;
    const std::optional<QString> root = chooseFolder(false);
    if (!root)
        return;
    // The tab may be gone when the preview ends. The guarded pointer is null by then, so the
    // finish step skips the drawing but still returns a result.
    QPointer<OrganizeSyncTab> self(this);
    // Previews are marked changesViewState because their finish step writes to the tab; the
    // operations marked finishesOnly just report an outcome.
    runSuiteOperation(m_store.operations(), m_store.services().libraryOrganizer(),
        QStringLiteral("Previewing organization plan\u2026"), SuiteResultUse::changesViewState,
        [records = m_library.tracks(), root = *root, pattern = m_template->text(),
            move = m_move->isChecked()](VeskLibraryOrganizer& organizer, const SuiteOperationProgress&) {
            // organizeLibrary passes the same arguments to organize(). Change the two calls
            // together, or the plan will describe a different run.
            return organizer.preview(records.toList(), root, pattern, move, false, VeskTaskContext::currentStopToken());
        },
        [self](VeskOrganizationPreview& preview) {
            if (self) {
                self->m_organizationPreview = preview;
                self->refreshOrganizationPlan();
            }
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded, preview.summary()};
        });
}

// Needs no preview first: it asks for the folder again and reads the template and the move box as
// they stand now.
void OrganizeSyncTab::organizeLibrary()
{
    if (m_store.operations().isBusy())
        return;
    const std::optional<QString> root = chooseFolder(false);
    if (!root)
        return;
    runSuiteOperation(m_store.operations(), m_store.services().libraryOrganizer(),
        QStringLiteral("Organizing library\u2026"), SuiteResultUse::finishesOnly,
        [records = m_library.tracks(), root = *root, pattern = m_template->text(),
            move = m_move->isChecked()](VeskLibraryOrganizer& organizer, const SuiteOperationProgress&) -> VeskResult<QString> {
            // The work step names its return type because it returns either an error or a string,
            // which a lambda cannot deduce by itself.
            const VeskOrganizationRunResult result
                = organizer.organize(records.toList(), root, pattern, move, false, VeskTaskContext::currentStopToken());
            if (result.error)
                return *result.error;
            // Only the name goes into the result text: "/music/plan.json" becomes "plan.json".
            return QFileInfo(result.manifestPath).fileName();
        },
        [](QString& manifest) {
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded,
                QStringLiteral("Organization complete; manifest: ") + manifest};
        });
}

// Asks for a manifest file instead of a folder, so it fills in its own panel settings and repeats
// the checks of chooseFolder. Neither the library's records nor the template are used.
void OrganizeSyncTab::undoOrganization()
{
    if (m_store.operations().isBusy())
        return;
    FilePanelSettings settings;
    settings.nameFilters = {QStringLiteral("JSON files (*.json)")};
    const std::optional<QList<QUrl>> chosen = m_chooser ? m_chooser(settings, this) : std::nullopt;
    if (!chosen || chosen->isEmpty() || !chosen->front().isLocalFile())
        return;
    runSuiteOperation(m_store.operations(), m_store.services().libraryOrganizer(),
        QStringLiteral("Undoing organization\u2026"), SuiteResultUse::finishesOnly,
        [manifest = chosen->front().toLocalFile()](VeskLibraryOrganizer& organizer, const SuiteOperationProgress&) {
            return organizer.undo(manifest, VeskTaskContext::currentStopToken());
        },
        [](VeskOrganizationUndoReport&) {
            // The undo report is not read; reaching the finish step is what gives the success
            // text.
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded, QStringLiteral("Moved files restored")};
        });
}

// The destination is chosen before the audit starts, so the report can be written in the same work
// step without asking the user again afterwards.
void OrganizeSyncTab::auditLibrary()
{
    if (m_store.operations().isBusy())
        return;
    FilePanelSettings settings;
    // A save panel, since the report need not exist yet; name and suffix are suggested as JSON.
    settings.kind = FilePanelSettings::Kind::save;
    settings.nameFilters = {QStringLiteral("JSON files (*.json)")};
    settings.defaultName = QStringLiteral("Vesk-Library-Audit.json");
    settings.defaultSuffix = QStringLiteral("json");
    const std::optional<QList<QUrl>> chosen = m_chooser ? m_chooser(settings, this) : std::nullopt;
    if (!chosen || chosen->isEmpty() || !chosen->front().isLocalFile())
        return;
    runSuiteOperation(m_store.operations(), m_store.services().libraryAudit(),
        QStringLiteral("Auditing decoded audio\u2026"), SuiteResultUse::finishesOnly,
        [records = m_library.tracks(), destination = chosen->front().toLocalFile()](
            VeskLibraryAuditService& audit, const SuiteOperationProgress& progress) -> VeskResult<VeskLibraryAuditReport> {
            // One token serves the audit, the check after it and the writing, so a stop request is
            // seen in all three.
            const std::stop_token stop = VeskTaskContext::currentStopToken();
            VeskLibraryAuditReport report = audit.audit(records.toList(),
                [progress](std::int64_t done, std::int64_t total, const QString& title) { progress(done, total, title); },
                stop);
            // A cancelled audit writes no report.
            if (stop.stop_requested())
                return VeskError::cancelled();
            // A report that cannot be written turns the whole operation into an error, even though
            // the audit itself was completed.
            const VeskStatus written = audit.writeReport(report, destination, stop);
            if (!written.ok())
                return written.error();
            return report;
        },
        [](VeskLibraryAuditReport& report) {
            // Duplicates are counted by group: a group adds 1 however many files it holds.
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded,
                OrganizeSyncText::auditResultText(
                    report.missingPaths.size(), report.duplicateGroups.size(), report.failedPaths.size())};
        });
}

// Follows previewOrganization, with the panel opened at a mounted volume and the result kept as
// the sync plan.
void OrganizeSyncTab::previewSync()
{
    if (m_store.operations().isBusy())
        return;
    const std::optional<QString> folder = chooseFolder(true);
    if (!folder)
        return;
    QPointer<OrganizeSyncTab> self(this);
    runSuiteOperation(m_store.operations(), m_store.services().deviceSynchronizer(),
        QStringLiteral("Previewing device synchronization\u2026"), SuiteResultUse::changesViewState,
        [records = m_library.tracks(), folder = *folder, remove = m_delete->isChecked(),
            encoding = VeskDeviceSyncEncoding(m_encoding->currentData().toInt())](
            VeskDeviceSynchronizer& synchronizer, const SuiteOperationProgress&) {
            // Apart from the playlist name, these are the arguments synchronizeLibrary passes.
            // Keep the two calls alike, so that the plan matches the run.
            return synchronizer.preview(records.toList(), folder, remove, true, encoding, VeskTaskContext::currentStopToken());
        },
        [self](VeskDeviceSyncPreview& preview) {
            if (self) {
                self->m_syncPreview = preview;
                self->refreshSyncPlan();
            }
            return SuiteOperationResult{
                VeskProfessionalOperationOutcome::succeeded, OrganizeSyncText::syncPreviewResultText(preview)};
        });
}

// Asks for the folder again and reads the deletion box and the encoding at that moment, whether or
// not a plan is shown.
void OrganizeSyncTab::synchronizeLibrary()
{
    if (m_store.operations().isBusy())
        return;
    const std::optional<QString> folder = chooseFolder(true);
    if (!folder)
        return;
    runSuiteOperation(m_store.operations(), m_store.services().deviceSynchronizer(),
        QStringLiteral("Synchronizing library\u2026"), SuiteResultUse::finishesOnly,
        [records = m_library.tracks(), folder = *folder, remove = m_delete->isChecked(),
            encoding = VeskDeviceSyncEncoding(m_encoding->currentData().toInt())](
            VeskDeviceSynchronizer& synchronizer, const SuiteOperationProgress&) -> VeskResult<VeskDeviceSyncReport> {
            return synchronizer.synchronize(
                records.toList(), folder, remove, true, kSyncPlaylistName, encoding, VeskTaskContext::currentStopToken());
        },
        [](VeskDeviceSyncReport& report) {
            // A run that came to its end can still count as failed: one failed entry in the report
            // is enough, and the summary is shown in both cases.
            return SuiteOperationResult{
                report.failed > 0 ? VeskProfessionalOperationOutcome::failed : VeskProfessionalOperationOutcome::succeeded,
                report.summary()};
        });
}

} // namespace vesk

#include "moc_OrganizeSyncTab.cpp"
