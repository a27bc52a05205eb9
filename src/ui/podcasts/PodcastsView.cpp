/*
 * Builds the content of the podcasts window and keeps it in step with a PodcastsViewState and the
 * PodcastStore behind it. User input goes to the state object; signals of the state and the store
 * lead back to the update methods, which read the current values again. Sidebar and table
 * selections are mirrored in both directions, and m_syncingSelection marks the changes that must
 * not be passed on again. The widgets have to be built before the state is connected and the first
 * updates run, because those use them unchecked.
 */
#include "ui/podcasts/PodcastsView.h"

#include "ui/podcasts/PodcastBottomPanel.h"
#include "ui/podcasts/PodcastBusyIndicator.h"
#include "ui/podcasts/PodcastEmptyStateView.h"
#include "ui/podcasts/PodcastEpisodeDelegate.h"
#include "ui/podcasts/PodcastEpisodeTableModel.h"
#include "ui/podcasts/PodcastStatusLine.h"
#include "ui/podcasts/PodcastSubscriptionDelegate.h"
#include "ui/podcasts/PodcastSubscriptionListModel.h"
#include "ui/podcasts/PodcastWindowTexts.h"
#include "ui/podcasts/PodcastsViewState.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PanelDivider.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlainToolTip.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"

#include "podcasts/PodcastStore.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kToolbarInset = 12;
constexpr int kToolbarSpacing = 10;
constexpr int kSearchWidth = 260;
constexpr int kSidebarMinimumWidth = 220;
constexpr int kSidebarIdealWidth = 250;
constexpr int kSidebarMaximumWidth = 320;
// The table's columns need 52 + 350 + 105 + 80 = 587 pixels, which fits into this.
constexpr int kDetailMinimumWidth = 620;
constexpr int kStatusInset = 10;
constexpr int kHeaderInset = 12;
constexpr double kHeaderTitlePoints = 17;
constexpr int kStatusColumnWidth = 52;
constexpr int kEpisodeColumnMinimumWidth = 350;
constexpr int kDateColumnWidth = 105;
constexpr int kDurationColumnWidth = 80;
constexpr int kBusyFrameMilliseconds = 80;

// Without the fixed format a QLabel guesses from the content whether it is markup, and a text with
// tags would be rendered as such.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton* toolbarButton(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}
} // namespace

// The state reads from services and m_services moves out of it, so m_state has to be declared
// before m_services in the class: members are initialised in the order of their declaration,
// whatever the order of this list.
PodcastsView::PodcastsView(TemporarySessions& sessions, SessionStores& stores, Services services, QWidget* parent)
    : QWidget(parent)
    , m_state(new PodcastsViewState(sessions, stores, {services.revealFile, services.openURL}, this))
    , m_services(std::move(services))
{
    // After this chooseFiles is set whatever the caller passed, while closeWindow stays optional
    // and is tested before its call.
    if (!m_services.chooseFiles)
        m_services.chooseFiles = &FilePanel::choose;

    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    column->addWidget(new PanelDivider(Qt::Horizontal, this));

    // Two pages share the body: the empty state while the store has no subscriptions, and the
    // split view otherwise. showSubscription() switches between them.
    m_body = new QStackedWidget(this);
    m_emptyAll = new PodcastEmptyStateView(m_body);
    m_split = new QSplitter(Qt::Horizontal, m_body);
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(buildSidebar());
    m_split->addWidget(buildDetail());
    // When the window is resized, the detail side takes the change in width and the sidebar keeps
    // its own, as far as the minimum sizes allow.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    // At a total of 980 the sidebar gets 250 and the detail 730; at another width the splitter
    // adapts the two numbers to the space it has.
    m_split->setSizes({kSidebarIdealWidth, 980 - kSidebarIdealWidth});
    m_body->addWidget(m_emptyAll);
    m_body->addWidget(m_split);
    column->addWidget(m_body, 1);
    column->addWidget(new PanelDivider(Qt::Horizontal, this));
    m_bottom = new PodcastBottomPanel(this);
    column->addWidget(m_bottom);

    connectState();

    m_busyTimer.setInterval(kBusyFrameMilliseconds);
    connect(&m_busyTimer, &QTimer::timeout, this, [this] {
        // Each tick adds a twelfth, so a full turn takes 12 * 80 = 960 ms, and fmod brings the
        // phase back to the start after 1.
        m_busyPhase = std::fmod(m_busyPhase + 1.0 / 12.0, 1.0);
        m_delegate->setBusyPhase(m_busyPhase);
        // The delegate is no widget and cannot repaint itself, so the table's viewport is told to
        // draw the new phase.
        m_table->viewport()->update();
    });

    // Signals report changes only, so the initial state is read once here. subscriptionsChanged()
    // covers the sidebar, detail, toolbar and bottom panel; the status row and the busy timer need
    // calls of their own.
    applyIcons();
    subscriptionsChanged();
    updateStatus();
    updateDownloadIndicators();
}

PodcastsView::~PodcastsView()
{
    // Covers a view that is deleted without a hide event of its own. It runs in the destructor's
    // body, while the state object, a child of this view, still exists.
    stopOperations();
}

// Connects both directions: clicks in the bottom panel go straight to the state, and each change
// in the state or the store refreshes the parts of the window that show it. The toolbar, sidebar
// and table connect their own input where they are built.
void PodcastsView::connectState()
{
    PodcastsViewState* state = m_state;
    connect(m_bottom, &PodcastBottomPanel::dismissAuditClicked, state, &PodcastsViewState::dismissStorageAudit);
    connect(m_bottom, &PodcastBottomPanel::dismissFailureClicked, state, &PodcastsViewState::dismissStorageAuditError);
    // The state is also the context object of the lambda, so the connection ends with it and the
    // captured pointer is not used afterwards.
    connect(m_bottom, &PodcastBottomPanel::markPlayedClicked, state, [state] { state->markSelection(true); });
    connect(m_bottom, &PodcastBottomPanel::markUnplayedClicked, state, [state] { state->markSelection(false); });
    connect(m_bottom, &PodcastBottomPanel::downloadClicked, state, &PodcastsViewState::downloadSelection);
    connect(m_bottom, &PodcastBottomPanel::stopPodcastClicked, state, &PodcastsViewState::stopPodcast);

    connect(state, &PodcastsViewState::subscriptionsChanged, this, &PodcastsView::subscriptionsChanged);
    // showSubscription() leaves the bottom panel alone, so its buttons are brought up to date
    // separately.
    connect(state, &PodcastsViewState::selectedSubscriptionChanged, this, [this] {
        showSubscription();
        updateBottom();
    });
    connect(state, &PodcastsViewState::episodeSelectionChanged, this, [this] {
        // A selection made in the table is shown there already.
        if (!m_syncingSelection)
            syncTableSelection();
        updateBottom();
    });
    connect(state, &PodcastsViewState::searchTextChanged, this, &PodcastsView::applySearch);
    connect(state, &PodcastsViewState::operationsChanged, this, &PodcastsView::updateToolbar);
    connect(state, &PodcastsViewState::storageAuditChanged, this, &PodcastsView::updateBottom);
    connect(state, &PodcastsViewState::operationErrorChanged, this, &PodcastsView::showOperationError);
    connect(state, &PodcastsViewState::playingChanged, this, &PodcastsView::updateBottom);
    // A file changed outside: the rows and the action bar read it again
    // together.
    connect(state, &PodcastsViewState::episodeFilesChanged, this, [this] {
        m_episodes->refreshStatus();
        updateBottom();
    });

    PodcastStore& store = m_state->store();
    // The refresh flag shows in two places: the toolbar's enabled buttons and the spinner in the
    // status row.
    connect(&store, &PodcastStore::isRefreshingChanged, this, [this] {
        updateToolbar();
        updateStatus();
    });
    connect(&store, &PodcastStore::isImportingOPMLChanged, this, &PodcastsView::updateToolbar);
    connect(&store, &PodcastStore::statusTextChanged, this, &PodcastsView::updateStatus);
    // A download that starts or ends changes the status in the rows, decides whether the busy
    // timer runs and affects the download button in the bottom panel.
    connect(&store, &PodcastStore::downloadingEpisodeKeysChanged, this, [this] {
        m_episodes->refreshStatus();
        updateDownloadIndicators();
        updateBottom();
    });
}

QWidget* PodcastsView::buildToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kToolbarInset, kToolbarInset, kToolbarInset, kToolbarInset);
    row->setSpacing(kToolbarSpacing);
    m_subscribe = toolbarButton(QStringLiteral("Subscribe"), bar);
    m_refresh = toolbarButton(QStringLiteral("Refresh"), bar);
    m_import = toolbarButton(QStringLiteral("Import OPML"), bar);
    m_audit = toolbarButton(QStringLiteral("Storage Audit"), bar);
    m_search = new QLineEdit(bar);
    m_search->setPlaceholderText(QStringLiteral("Search episodes"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(kSearchWidth);
    followSecondaryText(m_search);
    m_close = new QPushButton(QStringLiteral("Close"), bar);
    // In a dialog an auto-default button can answer Return, and pressing it in the search field
    // would then close the window.
    m_close->setAutoDefault(false);
    for (QWidget* item : {static_cast<QWidget*>(m_subscribe), static_cast<QWidget*>(m_refresh),
             static_cast<QWidget*>(m_import), static_cast<QWidget*>(m_audit)})
        row->addWidget(item);
    row->addStretch(1);
    row->addWidget(m_search);
    row->addWidget(m_close);

    connect(m_subscribe, &QToolButton::clicked, this, &PodcastsView::showAddFeed);
    connect(m_refresh, &QToolButton::clicked, m_state, &PodcastsViewState::refreshAll);
    connect(m_import, &QToolButton::clicked, this, &PodcastsView::importOPML);
    connect(m_audit, &QToolButton::clicked, this, &PodcastsView::startStorageAudit);
    // The text goes to the state, whose searchTextChanged leads to applySearch(). That writes back
    // to the field only when the texts differ, so typing does not loop.
    connect(m_search, &QLineEdit::textChanged, m_state, &PodcastsViewState::setSearchText);
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_services.closeWindow)
            m_services.closeWindow();
    });
    return bar;
}

QWidget* PodcastsView::buildSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setMinimumWidth(kSidebarMinimumWidth);
    sidebar->setMaximumWidth(kSidebarMaximumWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The model has the view as parent and the list view merely refers to it, so it lives as long
    // as this object.
    m_subscriptions = new PodcastSubscriptionListModel(m_state->store(), this);
    m_sidebar = new QListView(sidebar);
    m_sidebar->setAccessibleName(QStringLiteral("Podcasts"));
    m_sidebar->setModel(m_subscriptions);
    m_sidebar->setItemDelegate(new PodcastSubscriptionDelegate(m_sidebar));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view may measure one row and use its height for the others. This holds because the
    // delegate's size hint depends on the font and not on the row.
    m_sidebar->setUniformItemSizes(true);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_sidebar, 1);
    // setModel() creates the selection model, so this connection has to come after it.
    connect(m_sidebar->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) {
            // While showSubscription() moves the current row, the state already knows the
            // selection. An invalid index means that the view lost its row, which must not change
            // the state's choice.
            if (m_syncingSelection || !current.isValid())
                return;
            m_state->selectSubscription(current.data(PodcastSubscriptionListModel::SubscriptionIDRole).toUuid());
        });
    connect(m_sidebar, &QListView::customContextMenuRequested, this, &PodcastsView::showSubscriptionMenu);

    // The divider and the row below it appear and disappear together in updateStatus().
    m_statusDivider = new PanelDivider(Qt::Horizontal, sidebar);
    column->addWidget(m_statusDivider);
    m_statusRow = new QWidget(sidebar);
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(kStatusInset, kStatusInset, kStatusInset, kStatusInset);
    status->setSpacing(8);
    // One caption font sets both the label's text and the spinner's size, so the spinner is as
    // high as one line beside it.
    const QFont caption = shellFont(ShellTextStyle::caption, QApplication::font());
    m_statusSpinner = new PodcastBusyIndicator(QFontMetrics(caption).height(), m_statusRow);
    m_statusLabel = new PodcastStatusLine(m_statusRow);
    m_statusLabel->setFont(caption);
    showAsSecondaryText(m_statusLabel);
    status->addWidget(m_statusSpinner);
    status->addWidget(m_statusLabel, 1);
    column->addWidget(m_statusRow);
    return sidebar;
}

QWidget* PodcastsView::buildDetail()
{
    m_detail = new QStackedWidget(this);
    m_detail->setMinimumWidth(kDetailMinimumWidth);
    m_emptyDetail = new PodcastEmptyStateView(m_detail);
    auto* content = new QWidget(m_detail);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kHeaderInset, kHeaderInset, kHeaderInset, kHeaderInset);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_headerTitle = new ElidedLabel(Qt::ElideRight, content);
    m_headerTitle->setFont(scaledFont(QApplication::font(), kHeaderTitlePoints, QFont::Bold));
    m_headerCount = plainLabel(content);
    showAsSecondaryText(m_headerCount);
    titles->addWidget(m_headerTitle);
    titles->addWidget(m_headerCount);
    m_headerUpdated = plainLabel(content);
    m_headerUpdated->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    showAsSecondaryText(m_headerUpdated);
    header->addLayout(titles, 1);
    header->addWidget(m_headerUpdated, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(new PanelDivider(Qt::Horizontal, content));

    m_episodes = new PodcastEpisodeTableModel(m_state->store(), this);
    m_table = new QTableView(content);
    m_table->setAccessibleName(QStringLiteral("Episodes"));
    m_table->setModel(m_episodes);
    m_delegate = new PodcastEpisodeDelegate(m_table);
    m_table->setItemDelegate(m_delegate);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height, taken from the delegate for the table's font at this moment, so
    // the table does not measure contents.
    m_table->verticalHeader()->setDefaultSectionSize(PodcastEpisodeDelegate::rowHeight(m_table->font()));
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Equal to the narrowest column, so the minimum does not widen that one.
    columns->setMinimumSectionSize(kStatusColumnWidth);
    columns->setSectionResizeMode(PodcastEpisodeTableModel::statusColumn, QHeaderView::Fixed);
    // The episode column takes whatever width the three fixed ones leave.
    columns->setSectionResizeMode(PodcastEpisodeTableModel::episodeColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(PodcastEpisodeTableModel::dateColumn, QHeaderView::Fixed);
    columns->setSectionResizeMode(PodcastEpisodeTableModel::durationColumn, QHeaderView::Fixed);
    columns->resizeSection(PodcastEpisodeTableModel::statusColumn, kStatusColumnWidth);
    columns->resizeSection(PodcastEpisodeTableModel::dateColumn, kDateColumnWidth);
    columns->resizeSection(PodcastEpisodeTableModel::durationColumn, kDurationColumnWidth);
    // Without a horizontal scroll bar a column beyond the edge would be out of reach, so the table
    // is kept wide enough for the sum of its columns.
    m_table->setMinimumWidth(kStatusColumnWidth + kEpisodeColumnMinimumWidth + kDateColumnWidth + kDurationColumnWidth);
    column->addWidget(m_table, 1);

    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &PodcastsView::tableSelectionChanged);
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const PodcastSubscription* subscription = m_state->selectedSubscription();
        const PodcastEpisode* episode = m_episodes->episodeAt(index.row());
        // Both are looked up at the time of the click; a row without an episode or a view without
        // a selected subscription does nothing.
        if (!subscription || !episode)
            return;
        // The episode column plays the clicked episode directly. The other columns pass its ID
        // alone to playFirst(), which Return calls with the selected rows.
        if (index.column() == PodcastEpisodeTableModel::episodeColumn)
            m_state->playEpisode(*episode, *subscription);
        else
            m_state->playFirst({episode->id});
    });
    connect(m_table, &QTableView::customContextMenuRequested, this, &PodcastsView::showEpisodeMenu);
    // Key presses go to the focused table and not to this view, so the filter is what lets
    // eventFilter() see Return first.
    m_table->installEventFilter(this);

    // The order matters: showSubscription() selects page 0 for the empty state and page 1 for the
    // content by number.
    m_detail->addWidget(m_emptyDetail);
    m_detail->addWidget(content);
    return m_detail;
}

void PodcastsView::subscriptionsChanged()
{
    // The reload comes first: its reset drops the sidebar's current row, and showSubscription()
    // then sets it again from rows that match the store.
    m_subscriptions->reload();
    showSubscription();
    updateToolbar();
    updateBottom();
}

// Brings the sidebar, table and header to the state's selected subscription. It can run at any
// time after construction, as it reads the selection anew and copes with none.
void PodcastsView::showSubscription()
{
    // The cast gives both branches a common type; two unrelated widget classes have none in a
    // conditional expression.
    m_body->setCurrentWidget(store().subscriptions().isEmpty() ? static_cast<QWidget*>(m_emptyAll) : m_split);
    {
        // Setting the current row emits currentChanged, which would otherwise select the same
        // subscription in the state again. The rollback restores the previous value instead of
        // plain false, so an outer guard survives this block.
        const QScopedValueRollback<bool> syncing(m_syncingSelection, true);
        const std::optional<QUuid> selected = m_state->selectedSubscriptionID();
        // No selection and an ID that is no longer in the list both give -1 and clear the sidebar.
        const int row = selected ? m_subscriptions->rowOf(*selected) : -1;
        if (row >= 0)
            m_sidebar->selectionModel()->setCurrentIndex(
                m_subscriptions->index(row), QItemSelectionModel::ClearAndSelect);
        else
            m_sidebar->selectionModel()->clear();
    }
    const PodcastSubscription* subscription = m_state->selectedSubscription();
    // The table's model changes before the selection and the header are updated, since both work
    // from its rows.
    m_episodes->setSubscription(subscription ? std::optional<QUuid>(subscription->id) : std::nullopt);
    m_detail->setCurrentIndex(subscription ? 1 : 0);
    syncTableSelection();
    updateHeader();
}

void PodcastsView::applySearch()
{
    // setText() moves the cursor to the end and clears the undo history, so it is skipped while
    // the user's own typing is the source.
    if (m_search->text() != m_state->searchText())
        m_search->setText(m_state->searchText());
    // The rows follow the search text first; then the state's selection is applied to the new row
    // numbers and the header counts them.
    m_episodes->setSearchText(m_state->searchText());
    syncTableSelection();
    updateHeader();
}

void PodcastsView::updateHeader()
{
    const PodcastSubscription* subscription = m_state->selectedSubscription();
    // The old texts may stay, because showSubscription() switches to the empty page when nothing
    // is selected.
    if (!subscription)
        return;
    m_headerTitle->setFullText(subscription->title);
    setPlainToolTip(*m_headerTitle, subscription->title, ToolTipLines::wrapped);
    // The number is that of the table's rows, not of the subscription's stored episodes, so it
    // must be read after the model has been updated.
    m_headerCount->setText(PodcastWindowTexts::episodeCountText(m_episodes->rowCount()));
    // A subscription that has no refresh time hides the label.
    m_headerUpdated->setVisible(subscription->lastRefreshed.has_value());
    if (subscription->lastRefreshed)
        m_headerUpdated->setText(PodcastWindowTexts::updatedText(*subscription->lastRefreshed, QLocale()));
}

// The rules for each button lie in the state; this has to be called again whenever something they
// depend on changes.
void PodcastsView::updateToolbar()
{
    m_subscribe->setEnabled(m_state->canSubscribe());
    m_refresh->setEnabled(m_state->canRefresh());
    m_import->setEnabled(m_state->canImport());
    m_audit->setEnabled(m_state->canAudit());
}

void PodcastsView::updateStatus()
{
    // A status of white space alone counts as none and hides the whole row with its divider.
    const std::optional<QString> text = PodcastWindowTexts::visibleStatusText(store().statusText());
    m_statusDivider->setVisible(text.has_value());
    m_statusRow->setVisible(text.has_value());
    m_statusLabel->setFullText(text.value_or(QString()));
    // The spinner needs both a text and a running refresh; without a text its row is hidden
    // anyway.
    m_statusSpinner->setVisible(text && store().isRefreshing());
}

// Passes the panel its complete set of values each time, so callers need not know which of them
// changed.
void PodcastsView::updateBottom()
{
    m_bottom->showAudit(m_state->storageAudit(), m_state->storageAuditError());
    m_bottom->showSelectionButtons(m_state->hasEpisodeSelection(), m_state->canDownloadSelection());
    m_bottom->showPlaying(m_state->playingEpisodeTitle());
}

// The animation timer runs just while downloads do. One that is active is left alone: start()
// would begin its interval anew, and frequent changes to the downloads would hold up the
// animation.
void PodcastsView::updateDownloadIndicators()
{
    if (store().downloadingEpisodeKeys().isEmpty())
        m_busyTimer.stop();
    else if (!m_busyTimer.isActive())
        m_busyTimer.start();
}

// Copies the state's selected IDs into the table. Selected episodes without a row at present are
// skipped here and stay selected in the state.
void PodcastsView::syncTableSelection()
{
    const QScopedValueRollback<bool> syncing(m_syncingSelection, true);
    // One range per run of selected rows: a selection of thousands of rows
    // is a few ranges, not thousands.
    QItemSelection selection;
    const int lastColumn = PodcastEpisodeTableModel::columnCount_ - 1;
    const int rows = m_episodes->rowCount();
    const QSet<QString>& ids = m_state->selectedEpisodeIDs();
    // The loop advances by whole runs: with rows 1, 2, 3 and 5 selected out of 0 to 5, it adds the
    // ranges 1 to 3 and 5 to 5.
    for (int row = 0; row < rows;) {
        const auto selected = [&](int at) {
            const PodcastEpisode* episode = m_episodes->episodeAt(at);
            return episode && ids.contains(episode->id);
        };
        if (!selected(row)) {
            ++row;
            continue;
        }
        int last = row;
        // The bound is tested first, so the row after the last one is not looked up.
        while (last + 1 < rows && selected(last + 1))
            ++last;
        selection.select(m_episodes->index(row, 0), m_episodes->index(last, lastColumn));
        row = last + 1;
    }
    // An empty selection clears the table, and one call replaces the old ranges as a whole.
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The counterpart of syncTableSelection(): carries a selection made by the user from the table to
// the state.
void PodcastsView::tableSelectionChanged()
{
    if (m_syncingSelection)
        return;
    // A plain click makes the clicked rows the whole selection; with Ctrl or
    // Shift the rows the search hides stay selected.
    // Only an extending click needs the shown rows' ids.
    const bool extending = QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    QSet<QString> shown;
    // Without an extending key the condition fails at once, and shown stays empty.
    for (int row = 0; extending && row < m_episodes->rowCount(); ++row) {
        if (const PodcastEpisode* episode = m_episodes->episodeAt(row))
            shown.insert(episode->id);
    }
    // The state answers with episodeSelectionChanged while this guard is set, so the table's
    // selection is not written back in the middle of its own change.
    const QScopedValueRollback<bool> syncing(m_syncingSelection, true);
    m_state->chooseShownEpisodes(shown, shownSelectedEpisodeIDs(), extending);
}

// Hide events from the window system, as when minimizing, are spontaneous; those that hide() or
// close() cause in the program are not.
void PodcastsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closing the window (not minimizing it) stops what it started.
    if (!event->spontaneous())
        stopOperations();
}

bool PodcastsView::eventFilter(QObject* watched, QEvent* event)
{
    // Return or Enter in the table is its primary action, as a double click.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the key on the numeric pad, Key_Return the one on the main keyboard.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_state->playFirst(shownSelectedEpisodeIDs());
            // The key counts as handled and does not reach the table; other keys take the normal
            // way.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PodcastsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icons are drawn in fixed colours of the palette, so a switch between light and dark
    // needs new ones.
    if (event->type() == QEvent::PaletteChange)
        applyIcons();
}

bool PodcastsView::event(QEvent* event)
{
    // A downloaded file may have changed while the window was in the
    // background. The window's activation reaches the widgets inside it as
    // WindowActivate (ActivationChange goes to the window alone, and this
    // view is usually inside one).
    if (event->type() == QEvent::WindowActivate)
        m_state->recheckEpisodeFiles();
    // The recheck comes in addition to the usual handling, so the event is passed on in each case.
    return QWidget::event(event);
}

void PodcastsView::applyIcons()
{
    // Each icon gets the normal and the disabled colour together, so updateToolbar() can enable or
    // disable a button without a new icon.
    const QColor text = palette().color(QPalette::ButtonText);
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::ButtonText);
    m_subscribe->setIcon(playerSymbolIcon(PlayerSymbol::plusSign, text, disabled));
    m_refresh->setIcon(playerSymbolIcon(PlayerSymbol::arrowClockwise, text, disabled));
    m_import->setIcon(playerSymbolIcon(PlayerSymbol::trayArrowDown, text, disabled));
    m_audit->setIcon(playerSymbolIcon(PlayerSymbol::driveCheck, text, disabled));
}

} // namespace vesk

#include "moc_PodcastsView.cpp"
