/*
 * Builds a two-pane widget, with library tracks to pick on the left and the tag and artwork
 * controls on the right, and starts the operations on the picked files. The three methods that
 * change the picks all end in selectionDidChange, which drops the old preflight and refreshes
 * rows, summary and buttons. Each operation copies the picked records first and hands them to
 * runSuiteOperation with two lambdas: one does the work without touching the tab, the other turns
 * the outcome into a result line. The settings stay the source of truth for the switches, which
 * follow them through change signals.
 */
#include "ui/suite/TagsArtTab.h"

#include "ui/artwall/VeskAlbumArtWallImageCache.h"

#include "ui/common/ListRowDelegate.h"
#include "ui/suite/LibraryTrackListModel.h"
#include "ui/suite/MetadataPreflightSummary.h"
#include "ui/suite/SuiteStyle.h"

#include "library/MusicLibraryStore.h"
#include "state/appstate/AppState.h"
#include "suite/SuiteOperation.h"
#include "suite/VeskProfessionalSuiteStore.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace vesk {

namespace {

// The splitter does not let either pane collapse, so with the 12 pixel margins the tab needs at
// least 12 + 420 + 430 + 12 = 874 pixels, plus the splitter's handle.
constexpr int kPickerMinimumWidth = 420;
constexpr int kFormMinimumWidth = 430;

// Files written, files left as they were because they held the values
// already, and failures.
struct TagWriteCounts {
    // Each file that is counted lands in exactly one of these, so after a full run the three add
    // up to the number of records.
    qint64 written = 0;
    qint64 upToDate = 0;
    qint64 failed = 0;
};

// Leaves the middle part out when it would read zero: 3 written and 1 failed gives "Tags: 3
// written, 1 failed", while 2 unchanged files more give "Tags: 3 written, 2 already up to date, 1
// failed".
QString tagWriteResultText(const TagWriteCounts& counts)
{
    if (counts.upToDate == 0)
        return QStringLiteral("Tags: %1 written, %2 failed").arg(counts.written).arg(counts.failed);
    return QStringLiteral("Tags: %1 written, %2 already up to date, %3 failed")
        .arg(counts.written)
        .arg(counts.upToDate)
        .arg(counts.failed);
}

// The state is set before the caller connects toggled, so building the form does not write the
// value back to the settings.
QCheckBox* makeSwitch(const QString& title, bool on, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setChecked(on);
    return box;
}

} // namespace

// The backup setting is copied into a shared atomic here and kept current by a handler in
// buildForm. A tag write holds its own share of it, so the flag stays valid even if the tab is
// destroyed while the write runs.
TagsArtTab::TagsArtTab(AppState& appState, MusicLibraryStore& library, VeskProfessionalSuiteStore& store,
    VeskAlbumArtWallImageCache* artWallImages, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_library(library)
    , m_store(store)
    , m_artWallImages(artWallImages)
    , m_createBackups(std::make_shared<std::atomic_bool>(store.settings().createTagBackups()))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->addWidget(buildTrackPicker());
    split->addWidget(buildForm());
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);

    connect(&m_store.operations(), &SuiteOperationRunner::isBusyChanged, this, &TagsArtTab::refreshButtons);
    // Both refreshes use the buttons and the summary made in buildForm, so they have to come after
    // the two panes are built.
    refreshButtons();
    refreshPreflight();
}

TagsArtTab::~TagsArtTab() = default;

QWidget* TagsArtTab::buildTrackPicker()
{
    auto* picker = new QWidget(this);
    picker->setMinimumWidth(kPickerMinimumWidth);
    auto* column = new QVBoxLayout(picker);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(makeSuiteText(QStringLiteral("Library Tracks"), ShellTextStyle::headline, picker));
    header->addStretch(1);
    m_all = new QPushButton(QStringLiteral("All"), picker);
    m_none = new QPushButton(QStringLiteral("None"), picker);
    header->addWidget(m_all);
    header->addWidget(m_none);
    column->addLayout(header);

    // The model is handed m_selection, which remains the tab's record of what is picked;
    // selectionDidChange tells the model whenever it has changed.
    m_model = new LibraryTrackListModel(m_library, m_selection, this);
    m_list = new QListView(picker);
    m_list->setAccessibleName(QStringLiteral("Library Tracks"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ListRowDelegate(m_list));
    // Qt's own selection is off because m_selection does that job; two selections side by side
    // could disagree.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A scroll area receives its mouse events on the viewport, so a filter on the list itself
    // would miss the clicks.
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list, 1);

    connect(m_all, &QPushButton::clicked, this, &TagsArtTab::selectAllLibraryTracks);
    connect(m_none, &QPushButton::clicked, this, &TagsArtTab::clearTrackSelection);
    return picker;
}

QWidget* TagsArtTab::buildForm()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(kFormMinimumWidth);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(6, 0, 0, 0);
    column->setSpacing(12);
    SuiteSettingsStore& settings = m_store.settings();

    QVBoxLayout* metadata = nullptr;
    column->addWidget(makeSuiteSection(QStringLiteral("Physical Metadata"), 8, &metadata, form));
    m_backups = makeSwitch(QStringLiteral("Create timestamped backups"), settings.createTagBackups(), form);
    metadata->addWidget(m_backups);
    QLabel* formats = makeSuiteText(
        QStringLiteral("MP3 uses a native ID3v2.4 writer that preserves unknown frames. FLAC rewrites Vorbis Comments "
                       "and PICTURE blocks while preserving audio frames and unrelated metadata blocks. "
                       "M4A/MP4/CAF/AIFF/WAV are written by TagLib on a hidden copy that replaces the file only "
                       "once it is complete."),
        ShellTextStyle::caption, form);
    formats->setWordWrap(true);
    showInTone(formats, SuiteTone::secondary);
    metadata->addWidget(formats);
    auto* buttons = new QHBoxLayout;
    m_preflightButton = new QPushButton(QStringLiteral("Preflight Selected"), form);
    m_writeButton = new QPushButton(QStringLiteral("Write Selected Tags to Audio Files"), form);
    buttons->addWidget(m_preflightButton);
    buttons->addWidget(m_writeButton);
    buttons->addStretch(1);
    metadata->addLayout(buttons);
    // One widget holds both summary labels so that refreshPreflight can show or hide them
    // together.
    m_preflightSummary = new QWidget(form);
    auto* summary = new QVBoxLayout(m_preflightSummary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(3);
    m_preflightCounts = makeSuiteText(QString(), ShellTextStyle::caption, m_preflightSummary);
    m_preflightBytes = makeSuiteText(QString(), ShellTextStyle::caption2, m_preflightSummary);
    m_preflightBytes->setWordWrap(true);
    showInTone(m_preflightBytes, SuiteTone::secondary);
    summary->addWidget(m_preflightCounts);
    summary->addWidget(m_preflightBytes);
    metadata->addWidget(m_preflightSummary);

    QVBoxLayout* artwork = nullptr;
    column->addWidget(makeSuiteSection(QStringLiteral("Batch Artwork"), 8, &artwork, form));
    auto* embed = makeSwitch(QStringLiteral("Embed artwork in supported files"), settings.embedArtwork(), form);
    auto* folder = makeSwitch(QStringLiteral("Save cover.jpg / cover.png beside album"), settings.saveFolderArtwork(), form);
    auto* online = makeSwitch(QStringLiteral("Allow online artwork lookup"), m_appState.fetchArtworkOnline(), form);
    m_artworkButton = new QPushButton(QStringLiteral("Resolve and Apply Artwork"), form);
    artwork->addWidget(embed);
    artwork->addWidget(folder);
    artwork->addWidget(online);
    artwork->addWidget(m_artworkButton, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(form);

    // Each switch is tied both ways: a toggle writes the setting, and the setting's change signal
    // below sets the switch. This ends by itself, because setChecked emits toggled only when the
    // state really changes.
    connect(m_backups, &QCheckBox::toggled, &settings, &SuiteSettingsStore::setCreateTagBackups);
    connect(embed, &QCheckBox::toggled, &settings, &SuiteSettingsStore::setEmbedArtwork);
    connect(folder, &QCheckBox::toggled, &settings, &SuiteSettingsStore::setSaveFolderArtwork);
    connect(online, &QCheckBox::toggled, &m_appState, &AppState::setFetchArtworkOnline);
    // The backup setting has two more dependants than the other switches: the atomic that a
    // running tag write reads, and the bytes line of a preflight already shown, whose text depends
    // on whether backups are made.
    connect(&settings, &SuiteSettingsStore::createTagBackupsChanged, this, [this] {
        const bool on = m_store.settings().createTagBackups();
        *m_createBackups = on;
        m_backups->setChecked(on);
        refreshPreflight();
    });
    // The checkbox is the connection's context object, so the connection ends with it and the
    // captured pointer is not used after its deletion.
    connect(&settings, &SuiteSettingsStore::embedArtworkChanged, embed,
        [this, embed] { embed->setChecked(m_store.settings().embedArtwork()); });
    connect(&settings, &SuiteSettingsStore::saveFolderArtworkChanged, folder,
        [this, folder] { folder->setChecked(m_store.settings().saveFolderArtwork()); });
    connect(&m_appState, &AppState::fetchArtworkOnlineChanged, online,
        [this, online] { online->setChecked(m_appState.fetchArtworkOnline()); });
    connect(m_preflightButton, &QPushButton::clicked, this, &TagsArtTab::preflightSelectedMetadata);
    connect(m_writeButton, &QPushButton::clicked, this, &TagsArtTab::writeSelectedTags);
    connect(m_artworkButton, &QPushButton::clicked, this, &TagsArtTab::applyArtworkToSelection);
    return scroll;
}

// Takes over left clicks on the list and turns them into picks by track id, leaving other buttons
// and event types to the base class. The double-click type matters: Qt delivers the second of two
// quick presses as a double-click instead of a press, so without it two fast Ctrl clicks on a row
// would count as one.
bool TagsArtTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
            if (index.isValid())
                handleTrackRowClick(index.data(Qt::UserRole).toString(), mouse->modifiers());
            // The event is consumed even over the empty area below the rows, where it changes
            // nothing; the view does not see it either way.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Walks the library rather than the set of picked ids, which gives the library's order and passes
// over ids that no longer have a record. The operations therefore check this list for emptiness
// and not the selection.
QList<LibraryTrackRecord> TagsArtTab::selectedLibraryRecords() const
{
    QList<LibraryTrackRecord> records;
    for (const LibraryTrackRecord& record : m_library.tracks()) {
        if (m_selection.selected.contains(record.id))
            records.append(record);
    }
    return records;
}

// Picks the ids the model holds, so what "All" covers is decided by the model and not by a fresh
// look at the library.
void TagsArtTab::selectAllLibraryTracks()
{
    m_selection.selectAll(m_model->ids());
    selectionDidChange();
}

void TagsArtTab::clearTrackSelection()
{
    m_selection.clear();
    selectionDidChange();
}

// Shift needs the model's id order to know which rows lie between the last click and this one, so
// the whole list of ids goes along with the clicked id.
void TagsArtTab::handleTrackRowClick(const QString& id, Qt::KeyboardModifiers modifiers)
{
    m_selection.click(m_model->ids(), id, modifiers.testFlag(Qt::ShiftModifier),
        modifiers.testFlag(Qt::ControlModifier));
    selectionDidChange();
}

// Must follow every change to m_selection. The preflight is dropped first, since it describes the
// files picked before; refreshPreflight then finds none and hides the summary.
void TagsArtTab::selectionDidChange()
{
    m_preflight.reset();
    m_model->selectionChanged();
    refreshPreflight();
    refreshButtons();
}

// The three operations share the store's single runner, so all their buttons are disabled together
// while it is busy, also when the operation was started elsewhere. It runs on each selection
// change and each change of the busy state.
void TagsArtTab::refreshButtons()
{
    const bool enabled = !m_selection.selected.isEmpty() && !m_store.operations().isBusy();
    for (QPushButton* button : {m_preflightButton, m_writeButton, m_artworkButton})
        button->setEnabled(enabled);
}

// Without a preflight the labels keep their old text, which does no harm as the widget around them
// is hidden.
void TagsArtTab::refreshPreflight()
{
    m_preflightSummary->setVisible(m_preflight.has_value());
    if (!m_preflight)
        return;
    m_preflightCounts->setText(preflightCountsLine(*m_preflight));
    // The backup setting is read now and not when the preflight ran, so flipping the switch
    // updates this line without examining the files again.
    m_preflightBytes->setText(preflightBytesLine(*m_preflight, m_store.settings().createTagBackups()));
}

// Examines the picked files and keeps the result for the summary. The records are copied into the
// work lambda, so later clicks do not change what a started run looks at.
void TagsArtTab::preflightSelectedMetadata()
{
    const QList<LibraryTrackRecord> records = selectedLibraryRecords();
    if (records.isEmpty())
        return;
    // The tab may be gone by the time the result arrives. The guarded pointer then reads null and
    // only the result line is produced.
    QPointer<TagsArtTab> self(this);
    runSuiteOperation(m_store.operations(), m_store.services().metadataWriter(),
        QStringLiteral("Preflighting physical metadata\u2026"), SuiteResultUse::changesViewState,
        [records](VeskMetadataWriter& writer, const SuiteOperationProgress&) { return writer.preflight(records); },
        [self](VeskMetadataPreflight& preflight) {
            if (self) {
                self->m_preflight = preflight;
                self->refreshPreflight();
            }
            return SuiteOperationResult{VeskProfessionalOperationOutcome::succeeded, preflightResultText(preflight)};
        });
}

// Writes the picked records' tags into their files one after another. The completion lambda uses
// only the counts and touches no widget, so it needs no guarded pointer to the tab.
void TagsArtTab::writeSelectedTags()
{
    const QList<LibraryTrackRecord> records = selectedLibraryRecords();
    if (records.isEmpty())
        return;
    runSuiteOperation(m_store.operations(), m_store.services().metadataWriter(),
        QStringLiteral("Writing physical metadata\u2026"), SuiteResultUse::finishesOnly,
        [records, backups = m_createBackups](VeskMetadataWriter& writer,
            const SuiteOperationProgress& progress) -> VeskResult<TagWriteCounts> {
            TagWriteCounts counts;
            // Held in a local so that it lives until the lambda returns and spans all the files of
            // the run.
            const VeskMetadataWriter::Batch batch = writer.batch();
            for (qsizetype i = 0; i < records.size(); ++i) {
                // Checked before each file so that a cancelled run starts no further write, and
                // again after it, because a write interrupted by the cancel should not be counted
                // as a failure. Either way the error replaces the counts gathered so far.
                if (VeskTaskContext::isCancelled())
                    return VeskError::cancelled();
                // The atomic is read anew for each file: turning backups off during file 3 of 10
                // takes effect from file 4 on.
                const VeskTagWriteResult result = writer.writeTags(records.at(i), std::nullopt, *backups);
                if (VeskTaskContext::isCancelled())
                    return VeskError::cancelled();
                // Picks the counter to raise. Failure is tested first, so upToDate matters only
                // for a result that succeeded.
                ++(!result.succeeded ? counts.failed : result.upToDate ? counts.upToDate : counts.written);
                progress(i + 1, records.size(), records.at(i).title);
            }
            return counts;
        },
        [](TagWriteCounts& counts) {
            // A single failed file marks the whole operation as failed, though the text still
            // tells how many were written.
            return SuiteOperationResult{
                counts.failed > 0 ? VeskProfessionalOperationOutcome::failed : VeskProfessionalOperationOutcome::succeeded,
                tagWriteResultText(counts)};
        });
}

// Resolves and applies artwork for the picked records. The switches are read once, before the
// start, so unlike the tag write a change to the backup switch during the run has no effect on it.
void TagsArtTab::applyArtworkToSelection()
{
    const QList<LibraryTrackRecord> records = selectedLibraryRecords();
    if (records.isEmpty())
        return;
    // The whole library goes to the service beside the picked records, taken here so that the work
    // lambda does not reach back into the store.
    const LibraryRecordList library = m_library.tracks();
    const SuiteSettingsStore& settings = m_store.settings();
    const bool allowOnline = m_appState.fetchArtworkOnline();
    const bool embed = settings.embedArtwork();
    const bool saveFolder = settings.saveFolderArtwork();
    const bool backups = settings.createTagBackups();
    // Guarded like the tab in the preflight: the completion lambda skips the refresh when the
    // application state no longer exists.
    QPointer<AppState> state(&m_appState);
    runSuiteOperation(m_store.operations(), m_store.services().artworkService(), QStringLiteral("Resolving artwork\u2026"),
        SuiteResultUse::finishesOnly,
        [=](VeskArtworkBatchService& service, const SuiteOperationProgress& progress) -> VeskResult<VeskArtworkBatchResult> {
            // The small lambda only adapts the service's callback to the progress object, which it
            // captures by copy.
            return service.run(records, library.toList(), allowOnline, embed, saveFolder, backups,
                [progress](int done, int total, const QString& title) { progress(done, total, title); });
        },
        [state, artWallImages = m_artWallImages](VeskArtworkBatchResult& result) {
            // Every file and folder the run changed is refreshed, even when
            // the run was cancelled part way.
            if (state)
                state->artworkDidChange(
                    result.sourceArtworkCacheKeys, result.modifiedTrackPaths, result.modifiedFolderPaths);
            // The art wall's covers of changed files are stale.
            if (artWallImages && (!result.modifiedTrackPaths.isEmpty() || !result.modifiedFolderPaths.isEmpty()))
                artWallImages->removeAll();
            // As with tags, one failure is enough to mark the operation failed; the last number in
            // the text is that same count.
            return SuiteOperationResult{
                result.failed > 0 ? VeskProfessionalOperationOutcome::failed : VeskProfessionalOperationOutcome::succeeded,
                QStringLiteral("Artwork: %1 resolved, %2 embedded, %3 folder files, %4 missing/failed")
                    .arg(result.resolved)
                    .arg(result.embedded)
                    .arg(result.folderFiles)
                    .arg(result.failed)};
        });
}

} // namespace vesk

#include "moc_TagsArtTab.cpp"
