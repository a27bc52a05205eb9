/*
 * Builds the library window's toolbar, sidebar and detail area and keeps them in step with one
 * LibraryWindowViewState. What the user searches, picks or selects goes to that state, whose
 * signals then bring the table model, the sidebar and the buttons up to date; playing, queueing
 * and previewing go through the AppState. m_applyingSelection is set while one side's selection is
 * carried over to the other, so that table and state do not answer each other in a loop. The
 * constructor makes the widgets first, then connects the state's signals, whose handlers use them,
 * and calls refresh() last.
 */
#include "ui/library/LibraryManagerView.h"

#include "library/MusicLibraryStore.h"
#include "platform/dbus/VeskFileManager.h"
#include "state/appstate/AppState.h"
#include "ui/common/ChoiceListPopup.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/PanelDivider.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"
#include "ui/library/LibraryColumnBrowser.h"
#include "ui/library/LibraryEditorSheets.h"
#include "ui/library/LibrarySidebarDelegate.h"
#include "ui/library/LibrarySidebarModel.h"
#include "ui/library/LibraryTrackTableModel.h"
#include "ui/library/LibraryTrackTitleDelegate.h"
#include "ui/library/LibraryWindowTexts.h"
#include "ui/panels/InterchangePanels.h"
#include "ui/panels/IntakePanels.h"

#include <QActionGroup>
#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {

// Window keys for the opener: this one opens the collection export, kLibraryManagerKey closes this
// window.
const QString kLibraryExportKey = QStringLiteral("library-export");
const QString kNoManualPlaylists = QStringLiteral("No manual playlists");
const QString kLibraryManagerKey = QStringLiteral("library-manager");
constexpr int kSearchFieldWidth = 230;
constexpr int kSearchFieldMinimumWidth = 170;
// The sidebar starts at 235 and can be dragged between 210 and 300. With the detail area's 650 the
// splitter needs at least 860 and its handle.
constexpr int kSidebarMinimumWidth = 210;
constexpr int kSidebarIdealWidth = 235;
constexpr int kSidebarMaximumWidth = 300;
constexpr int kDetailMinimumWidth = 650;

// The colours are read from the widget's palette at the time of the call, with a separate one for
// the disabled look.
QIcon symbolIcon(PlayerSymbol symbol, const QWidget* widget)
{
    const QPalette& palette = widget->palette();
    return playerSymbolIcon(symbol, palette.color(QPalette::ButtonText),
        palette.color(QPalette::Disabled, QPalette::ButtonText));
}

QPushButton* symbolButton(const QString& text, PlayerSymbol symbol, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setIcon(symbolIcon(symbol, parent));
    return button;
}

// A button drawn in the accent colour: the one action a row leads to.
void makeProminent(QPushButton* button, bool prominent)
{
    // Starts from the application's palette for buttons, not from the button's own, so that a call
    // with `prominent` false takes off an accent set before.
    QPalette palette = QApplication::palette(button);
    if (prominent) {
        // A disabled button keeps the plain look, so that it reads as off.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
            palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
        }
    }
    button->setPalette(palette);
}

// A search field that asks for its designed width and takes less only
// when the toolbar has no more room.
class ToolbarSearchField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Just the width is fixed; the height still follows the style and the font.
    QSize sizeHint() const override { return {kSearchFieldWidth, QLineEdit::sizeHint().height()}; }
};

// Keeps the track list's Artist and Album columns between their least and
// their ideal width, so that the title keeps at least its own least width.
class TrackColumnWidths : public QObject {
public:
    // The table is the parent and so deletes the filter; whoever creates one need not keep the
    // pointer.
    explicit TrackColumnWidths(QTableView* table)
        : QObject(table)
        , m_table(table)
    {
        // The viewport is watched, not the table, because its width is what the columns really
        // share, without the scroll bar.
        table->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            constexpr int kFixedWidth = 72 + 52 + 64;
            constexpr int kTitleIdealWidth = 280;
            // What is left once the fixed columns and an ideal title have their room is split in
            // two. A viewport of 700 leaves 232, so 116 for each column; 800 would give 166, cut
            // to 150; 600 would give 66, raised to 110, and the title shrinks to 192.
            const int spare = m_table->viewport()->width() - kFixedWidth - kTitleIdealWidth;
            const int width = std::clamp(spare / 2, 110, 150);
            m_table->horizontalHeader()->resizeSection(LibraryTrackTableModel::artistColumn, width);
            m_table->horizontalHeader()->resizeSection(LibraryTrackTableModel::albumColumn, width);
        }
        // The event is passed on, so the viewport still handles its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView* m_table;
};

// Keeps every row as high as the title cell's two lines need in the font
// the table ends up with: a desktop may give item views a font of their
// own, which reaches the table only once it is polished.
class TrackRowHeight : public QObject {
public:
    explicit TrackRowHeight(QTableView* table)
        : QObject(table)
        , m_table(table)
    {
        table->installEventFilter(this);
        // Sets a height from the font known so far, so that rows are right even before the first
        // of the events below arrives.
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish || event->type() == QEvent::FontChange
            || event->type() == QEvent::StyleChange)
            follow();
        return QObject::eventFilter(watched, event);
    }

private:
    void follow()
    {
        // The delegate is asked with an invalid index, so no track's data enters into the height;
        // the font in the option is what it has to go by.
        QStyleOptionViewItem option;
        option.font = m_table->font();
        const int height = LibraryTrackTitleDelegate().sizeHint(option, QModelIndex()).height();
        // The header is touched only for a real change, since these events also come when the
        // height stays the same.
        if (m_table->verticalHeader()->defaultSectionSize() != height)
            m_table->verticalHeader()->setDefaultSectionSize(height);
    }

    QTableView* m_table;
};

} // namespace

LibraryManagerView::LibraryManagerView(
    AppState& state, MusicLibraryStore& library, UtilityWindowOpener opener, QWidget* parent)
    : QWidget(parent)
    , m_appState(state)
    , m_library(library)
    , m_opener(std::move(opener))
    , m_window(new LibraryWindowViewState(library, this))
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar());
    layout->addWidget(new PanelDivider(Qt::Horizontal, this));
    auto* split = new QSplitter(Qt::Horizontal, this);
    // Without this a pane could be dragged past its minimum width until it vanished.
    split->setChildrenCollapsible(false);
    split->addWidget(makeSidebar());
    split->addWidget(makeDetailArea());
    // A wider window gives its extra room to the detail area; the sidebar keeps the width the user
    // left it at.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // 235 for the sidebar and 745 for the detail area. The splitter fits these to the width it
    // really gets.
    split->setSizes({kSidebarIdealWidth, 980 - kSidebarIdealWidth});
    layout->addWidget(split, 1);

    connect(&m_appState, &AppState::isPreviewingChanged, this, &LibraryManagerView::updatePreviewButton);
    connect(m_window, &LibraryWindowViewState::rowsReplaced, this, [this] {
        // The rows go in before the selection, which is laid over the model's row numbers and
        // checked against its row count.
        m_trackModel->setRecords(m_window->shownRecords());
        showSelectionInTable();
    });
    connect(m_window, &LibraryWindowViewState::rowsRemoved, this, [this](const QList<int>& rows) {
        // The table drops the removed rows from its selection: the ids stay
        // selected as they are in the window's state.
        m_applyingSelection = true;
        // Without the flag, takeSelectionFromTable would read the table's smaller selection as the
        // user's choice and write it back to the state.
        m_trackModel->removeRecords(m_window->shownRecords(), rows);
        m_applyingSelection = false;
    });
    // A moved row, like the edited ones below, is handed over by its number, so the model need not
    // take the whole list anew and the selection is not set again here.
    connect(m_window, &LibraryWindowViewState::rowMoved, this,
        [this](int from, int to) { m_trackModel->moveRecord(m_window->shownRecords(), from, to); });
    connect(m_window, &LibraryWindowViewState::rowsEdited, this,
        [this](const QList<int>& rows) { m_trackModel->takeEditedRecords(m_window->shownRecords(), rows); });
    connect(m_window, &LibraryWindowViewState::selectionChanged, this, [this] {
        // With the flag set the change came from the table, which shows it already; the buttons
        // still have to follow.
        if (!m_applyingSelection)
            showSelectionInTable();
        updateActionButtons();
    });
    connect(m_window, &LibraryWindowViewState::selectionFollowed, this, &LibraryManagerView::updateActionButtons);
    // The total comes from the store, so a search or a sidebar choice does not change it.
    connect(m_window, &LibraryWindowViewState::sidebarSummaryChanged, this,
        [this] { m_sidebarModel->setSummary(m_window->sidebarSummary(), m_library.tracks().size()); });
    connect(m_window, &LibraryWindowViewState::playlistRowsChanged, this, &LibraryManagerView::showPlaylistRows);
    connect(m_window, &LibraryWindowViewState::changed, this, &LibraryManagerView::showState);
    m_window->refresh();
}

LibraryManagerView::~LibraryManagerView() = default;

QWidget* LibraryManagerView::makeToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    addPlaylistToolbarButtons(row, bar);
    m_previewButton = new QPushButton(bar);
    // The click asks the same property that updatePreviewButton takes the label from, so the
    // button does what it says.
    connect(m_previewButton, &QPushButton::clicked, this, [this] {
        if (m_appState.isPreviewing())
            m_appState.endPreviewPlaylist();
        else
            presentPreviewAudioPanel(m_appState, this);
    });
    row->addWidget(m_previewButton);
    // Gives the button its first text and icon; from then on isPreviewingChanged does.
    updatePreviewButton();

    auto* importButton = symbolButton(QStringLiteral("Import Music XML"), PlayerSymbol::arrowDownToTray, bar);
    connect(importButton, &QPushButton::clicked, this, [this] { presentImportMusicLibraryXMLPanel(m_appState, this); });
    row->addWidget(importButton);

    m_exportButton = new QToolButton(bar);
    m_exportButton->setText(QStringLiteral("Export"));
    m_exportButton->setIcon(symbolIcon(PlayerSymbol::arrowUpFromTray, bar));
    m_exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own: a press anywhere on it opens the menu.
    m_exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(m_exportButton);
    exportMenu->addAction(QStringLiteral("Music/iTunes XML…"), this,
        [this] { presentExportMusicLibraryXMLPanel(m_appState, m_library, this); });
    exportMenu->addAction(QStringLiteral("Vesk JSON Backup…"), this,
        [this] { presentExportLibraryBackupPanel(m_appState, m_library, this); });
    // Kept in a variable because whether the export window can be opened may change, and is asked
    // again each time the menu is about to show.
    QAction* collection = exportMenu->addAction(QStringLiteral("Playlist Collection…"), this,
        [this] { m_opener.openWindow(kLibraryExportKey); });
    // The collection export works once its window has content, as in the
    // main menu.
    connect(exportMenu, &QMenu::aboutToShow, this,
        [this, collection] { collection->setEnabled(m_opener.canOpen(kLibraryExportKey)); });
    collection->setEnabled(m_opener.canOpen(kLibraryExportKey));
    m_exportButton->setMenu(exportMenu);
    row->addWidget(m_exportButton);

    row->addStretch(1);
    m_searchField = new ToolbarSearchField(bar);
    m_searchField->setPlaceholderText(QStringLiteral("Search library"));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    // The desktop's fonts make the toolbar's labels wider than they were
    // designed; at the window's narrowest the search field gives way first.
    m_searchField->setMinimumWidth(kSearchFieldMinimumWidth);
    // A line edit expands by nature. The maximum stops it at 230, so that the stretch before it
    // takes the spare room and the field stays at the right.
    m_searchField->setMaximumWidth(kSearchFieldWidth);
    // With the Minimum policy a button's size hint is its least width, so a tight row narrows the
    // search field and cuts no label. The loop runs before the clear button is switched on, so the
    // field's inner button is not among those found.
    for (QAbstractButton* button : bar->findChildren<QAbstractButton*>())
        button->setSizePolicy(QSizePolicy::Minimum, button->sizePolicy().verticalPolicy());
    m_searchField->setClearButtonEnabled(true);
    followSecondaryText(m_searchField);
    // textChanged also comes when the clear button empties the field, not just when a key is
    // typed.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A Play or Add pressed on the rows before is dropped while their
        // files are still being looked for: the user has gone on.
        m_appState.queueIntake().stopLibrarySelection(m_pendingSelection);
        m_window->typeSearch(text);
    });
    row->addWidget(m_searchField);

    auto* close = new QPushButton(QStringLiteral("Close"), bar);
    // The window is closed through the opener, by its key; this widget does not close itself.
    connect(close, &QPushButton::clicked, this, [this] {
        m_opener.closeWindow(kLibraryManagerKey);
    });
    row->addWidget(close);
    return bar;
}

QWidget* LibraryManagerView::makeSidebar()
{
    m_sidebarModel = new LibrarySidebarModel(this);
    m_sidebar = new QListView(this);
    m_sidebar->setAccessibleName(QStringLiteral("Library"));
    m_sidebar->setModel(m_sidebarModel);
    m_sidebar->setItemDelegate(new LibrarySidebarDelegate(m_sidebar));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setMinimumWidth(kSidebarMinimumWidth);
    m_sidebar->setMaximumWidth(kSidebarMaximumWidth);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setAccessibleName(QStringLiteral("Library sidebar"));
    // The selection model exists only once the view has its model, so this connection has to come
    // after setModel.
    connect(m_sidebar->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) {
            // An invalid index comes when the current row is cleared, and the flag marks changes
            // the view makes itself; neither is a choice of the user.
            if (m_applyingSelection || !current.isValid())
                return;
            const auto& row = m_sidebarModel->row(current.row());
            // A row may carry no selection. Making it current then leaves the window's state as it
            // is.
            if (row.selection)
                selectSidebar(row.selection);
        });
    return withSidebarBottomBar(m_sidebar);
}

QWidget* LibraryManagerView::makeDetailArea()
{
    auto* detail = new QWidget(this);
    detail->setMinimumWidth(kDetailMinimumWidth);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(detail);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_titleLabel = new QLabel(header);
    // A title that looks like markup is shown as written; by default a QLabel would detect it and
    // render it.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(scaledFont(QApplication::font(), 17, QFont::Bold));
    m_titleLabel->setMinimumWidth(60);
    // The label's size hint is ignored, so a long title does not push the buttons out of the row.
    // It takes the room that is left, down to 60 pixels.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_countLabel = new QLabel(header);
    m_countLabel->setTextFormat(Qt::PlainText);
    m_countLabel->setFont(scaledFont(QApplication::font(), 10.5));
    showAsSecondaryText(m_countLabel);
    titles->addWidget(m_titleLabel);
    titles->addWidget(m_countLabel);
    row->addLayout(titles, 1);

    m_viewButton = new QToolButton(header);
    m_viewButton->setText(QStringLiteral("View"));
    m_viewButton->setIcon(symbolIcon(PlayerSymbol::listBullet, header));
    m_viewButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_viewButton->setPopupMode(QToolButton::InstantPopup);
    m_viewButton->setMenu(makeViewMenu());
    row->addWidget(m_viewButton);

    m_playButton = symbolButton(QStringLiteral("Play"), PlayerSymbol::play, header);
    makeProminent(m_playButton, true);
    // The records are asked for at the click, so they match the selection of that moment. True
    // plays them, false below adds them to the queue.
    connect(m_playButton, &QPushButton::clicked, this, [this] { playOrQueue(actionRecords(), true); });
    row->addWidget(m_playButton);
    m_queueButton = symbolButton(QStringLiteral("Add to Queue"), PlayerSymbol::listPlus, header);
    connect(m_queueButton, &QPushButton::clicked, this, [this] { playOrQueue(actionRecords(), false); });
    row->addWidget(m_queueButton);
    m_playlistButton = new QToolButton(header);
    m_playlistButton->setText(QStringLiteral("Add to Playlist"));
    m_playlistButton->setPopupMode(QToolButton::InstantPopup);
    m_playlistMenu = new QMenu(m_playlistButton);
    connect(m_playlistMenu, &QMenu::aboutToShow, this, [this] {
        // Filled anew at each opening, as both the playlists and the records to add may have
        // changed since the last one.
        m_playlistMenu->clear();
        ChoiceListPopup::fillMenu(m_playlistMenu, addToPlaylistChoices(actionRecords()), kNoManualPlaylists);
    });
    m_playlistButton->setMenu(m_playlistMenu);
    // Without its menu (many playlists) the button opens the filterable list.
    connect(m_playlistButton, &QToolButton::clicked, this, [this] {
        // updateAddToPlaylistButton takes the menu off and puts it back, so the button's present
        // menu tells which of the two ways is in use.
        if (!m_playlistButton->menu())
            ChoiceListPopup::openUnder(m_playlistButton, addToPlaylistChoices(actionRecords()));
    });
    row->addWidget(m_playlistButton);
    row->addWidget(makeEditRulesButton(header));
    // Tool buttons: the row must fit the window's minimum width.
    m_editButton = new QToolButton(header);
    m_editButton->setText(QStringLiteral("Edit"));
    // The same button serves one record and many: editRecords picks the sheet by their number.
    connect(m_editButton, &QToolButton::clicked, this, [this] { editRecords(m_window->shownSelectedRecords()); });
    row->addWidget(m_editButton);
    m_infoButton = new QToolButton(header);
    m_infoButton->setText(QStringLiteral("Info"));
    connect(m_infoButton, &QToolButton::clicked, this, &LibraryManagerView::inspectSelectedRecord);
    row->addWidget(m_infoButton);
    column->addWidget(header);
    column->addWidget(new PanelDivider(Qt::Horizontal, detail));

    // Holds the browser together with its divider, so that showState hides or shows both with one
    // call.
    m_browserRow = new QWidget(detail);
    auto* browserColumn = new QVBoxLayout(m_browserRow);
    browserColumn->setContentsMargins(0, 0, 0, 0);
    browserColumn->setSpacing(0);
    m_columnBrowser = new LibraryColumnBrowser(m_browserRow);
    browserColumn->addWidget(m_columnBrowser);
    browserColumn->addWidget(new PanelDivider(Qt::Horizontal, m_browserRow));
    // A pick goes to the window's state alone. The browser gets the three picked values back from
    // there in showState.
    connect(m_columnBrowser, &LibraryColumnBrowser::picked, this,
        [this](LibraryColumnBrowser::Column c, std::optional<QString> value) {
            if (c == LibraryColumnBrowser::genreColumn)
                m_window->pickGenre(std::move(value));
            else if (c == LibraryColumnBrowser::artistColumn)
                m_window->pickArtist(std::move(value));
            else
                m_window->pickAlbum(std::move(value));
        });
    column->addWidget(m_browserRow);

    m_content = new QStackedWidget(detail);
    m_emptyState = new EmptyStateView(PlayerSymbol::musicNote, QStringLiteral("No Tracks"), QString(), m_content);
    m_trackModel = new LibraryTrackTableModel(this);
    m_table = new QTableView(m_content);
    m_table->setAccessibleName(QStringLiteral("Tracks"));
    m_table->setModel(m_trackModel);
    m_table->setItemDelegateForColumn(LibraryTrackTableModel::titleColumn, new LibraryTrackTitleDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tracks can be dragged out of the table, but nothing can be dropped on it.
    m_table->setDragEnabled(true);
    m_table->setDragDropMode(QAbstractItemView::DragOnly);
    // The order is the state's, set from the View menu. Sorting in the table would break the match
    // between its row numbers and shownRecords(), on which the selection and the row signals rest.
    m_table->setSortingEnabled(false);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setAlternatingRowColors(true);
    // A bar that came and went with the length of the list would change the viewport's width and
    // make the columns jump.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    // With fixed sections all rows keep the default size that TrackRowHeight sets, and none can be
    // dragged to another height.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    new TrackRowHeight(m_table);
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    // Has to stay at or below 52, the narrowest width set below: resizeSection raises smaller
    // widths to this minimum.
    columns->setMinimumSectionSize(40);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Modes are set per column, so the model has to be in place by now; without it the header has
    // no sections. The title takes whatever width the other columns leave.
    columns->setSectionResizeMode(LibraryTrackTableModel::titleColumn, QHeaderView::Stretch);
    for (const auto& [c, width] : {std::pair{LibraryTrackTableModel::artistColumn, 150},
             std::pair{LibraryTrackTableModel::albumColumn, 150}}) {
        // The user can drag these two, until the next resize of the viewport has TrackColumnWidths
        // set them again.
        columns->setSectionResizeMode(c, QHeaderView::Interactive);
        columns->resizeSection(c, width);
    }
    // TrackColumnWidths adds up the same three widths (72 + 52 + 64 = 188), so a change here has
    // to be made there too.
    for (const auto& [c, width] : {std::pair{LibraryTrackTableModel::ratingColumn, 72},
             std::pair{LibraryTrackTableModel::playsColumn, 52}, std::pair{LibraryTrackTableModel::formatColumn, 64}}) {
        columns->setSectionResizeMode(c, QHeaderView::Fixed);
        columns->resizeSection(c, width);
    }
    new TrackColumnWidths(m_table);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_table->indexAt(at);
        QSet<QString> ids;
        // Below the last row the index is invalid and the menu is made for an empty set of ids.
        if (index.isValid())
            ids = m_window->idsForRow(index.data(LibraryTrackTableModel::TrackIDRole).toString());
        QMenu* menu = trackContextMenu(ids, this);
        // popup() does not wait for a choice, so the menu has to delete itself once it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The position of a scroll area's context menu is given in viewport coordinates, hence the
        // mapping from the viewport and not from the table.
        menu->popup(m_table->viewport()->mapToGlobal(at));
    });
    // Fires for whatever the desktop counts as activating an item, such as a double click or
    // Enter.
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        playTracks(m_window->idsForRow(index.data(LibraryTrackTableModel::TrackIDRole).toString()));
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &LibraryManagerView::takeSelectionFromTable);
    m_content->addWidget(m_emptyState);
    m_content->addWidget(m_table);
    m_content->addWidget(makeAlbumGrid(m_content));
    column->addWidget(m_content, 1);
    return detail;
}

QMenu* LibraryManagerView::makeViewMenu()
{
    auto* menu = new QMenu(this);
    menu->addSection(QStringLiteral("Layout"));
    // An action group is exclusive by default: checking one layout unchecks the other.
    auto* layoutGroup = new QActionGroup(menu);
    m_tracksLayoutAction = menu->addAction(QStringLiteral("Tracks"));
    m_albumsLayoutAction = menu->addAction(QStringLiteral("Album Grid"));
    for (const auto& [action, mode] : {std::pair{m_tracksLayoutAction, LibraryDisplayMode::tracks},
             std::pair{m_albumsLayoutAction, LibraryDisplayMode::albums}}) {
        action->setCheckable(true);
        action->setChecked(mode == state().displayMode);
        layoutGroup->addAction(action);
        // triggered comes from the user's choice and not from setChecked, so setting a check mark
        // in code does not set the mode again. The capture is written out because a structured
        // binding cannot be captured by its name alone before C++20.
        connect(action, &QAction::triggered, this, [this, mode = mode] { setDisplayMode(mode); });
    }
    QAction* browser = menu->addAction(QStringLiteral("Column Browser"));
    browser->setCheckable(true);
    connect(browser, &QAction::toggled, this, &LibraryManagerView::setShowsColumnBrowser);
    menu->addSeparator();
    QMenu* sort = menu->addMenu(QStringLiteral("Sort"));
    auto* sortGroup = new QActionGroup(sort);
    for (const LibrarySortOption option : allLibrarySortOptions()) {
        QAction* action = sort->addAction(title(option));
        action->setCheckable(true);
        action->setChecked(option == state().sortOption);
        // The option's raw value is what the aboutToShow handler below compares to find the action
        // to check.
        action->setData(rawValue(option));
        sortGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] { setSortOption(option); });
    }
    QAction* ascending = menu->addAction(QStringLiteral("Ascending"));
    ascending->setCheckable(true);
    connect(ascending, &QAction::toggled, this, &LibraryManagerView::setSortAscending);
    connect(menu, &QMenu::aboutToShow, this, [this, browser, ascending, sortGroup] {
        // Both actions are connected to toggled, which setChecked fires as well. Unblocked,
        // opening the menu could call the setters as if the user had chosen. The sort actions use
        // triggered and need no blocker.
        const QSignalBlocker blockBrowser(browser);
        const QSignalBlocker blockAscending(ascending);
        browser->setChecked(state().showsColumnBrowser);
        ascending->setChecked(state().sortAscending);
        // The default order takes no direction, so the item is off while it is in use.
        ascending->setEnabled(state().sortOption != LibrarySortOption::defaultOrder);
        for (QAction* action : sortGroup->actions())
            action->setChecked(action->data().toString() == rawValue(state().sortOption));
    });
    return menu;
}

// Redraws what hangs on the window's state as a whole. The table's rows and selection are not
// touched here; they come through the signals of their own.
void LibraryManagerView::showState()
{
    const LibraryWindowState& shown = state();
    {
        // Rows are rebuilt by the summary; the chosen row follows the state.
        const QSignalBlocker block(m_sidebar->selectionModel());
        // Stays -1 while the state has no sidebar choice, and the list then shows no chosen row.
        const int row = shown.sidebarSelection ? m_sidebarModel->rowOf(*shown.sidebarSelection) : -1;
        if (row >= 0)
            m_sidebar->selectionModel()->setCurrentIndex(
                m_sidebarModel->index(row), QItemSelectionModel::ClearAndSelect);
        else
            m_sidebar->selectionModel()->clear();
        // The blocked selection model does not tell the list view of the change either, so the
        // view is repainted by hand.
        m_sidebar->viewport()->update();
    }

    const std::optional<LibraryColumnBrowserSnapshot>& browser = m_window->shownColumnBrowser();
    // Without a snapshot there is nothing to browse, and the row gives its height to the tracks.
    m_browserRow->setVisible(browser.has_value());
    if (browser)
        m_columnBrowser->show(
            *browser, shown.selectedBrowserGenre, shown.selectedBrowserArtist, shown.selectedBrowserAlbum);

    m_titleLabel->setText(LibraryWindowTexts::detailTitle(shown.sidebarSelection, m_library));
    m_countLabel->setText(m_window->statusText());
    m_exportButton->setEnabled(!m_library.tracks().isEmpty());
    updateActionButtons();
    updateAddToPlaylistButton();

    m_emptyState->setDetail(LibraryWindowTexts::emptyStateMessage(shown));
    // The cast gives both branches of the conditional one common type, QWidget*.
    m_content->setCurrentWidget(m_window->showsEmptyState() ? static_cast<QWidget*>(m_emptyState) : m_table);
    refreshPlaylistParts();
}

void LibraryManagerView::showSelectionInTable()
{
    // The table shows the window's rows: each signal that changes them
    // hands the table the rows shown.
    QItemSelection selection;
    // Ranges span all columns because selectedRows(), which takeSelectionFromTable reads, returns
    // just the rows that are selected in full.
    const int lastColumn = LibraryTrackTableModel::kColumnCount - 1;
    const int rowCount = m_trackModel->rowCount();
    // A run is a first and a last row, both included: selected rows 2, 3, 4 and 7 make the ranges
    // 2 to 4 and 7 to 7. This keeps a large selection to a few ranges.
    for (const auto& [first, last] : m_window->selectedRowRuns()) {
        // A run that ends beyond the model's last row is left out, as it has no valid index to end
        // on.
        if (last < rowCount)
            selection.select(m_trackModel->index(first, 0), m_trackModel->index(last, lastColumn));
    }
    // select() makes the table report the change before it returns; the flag keeps
    // takeSelectionFromTable from taking that for a click.
    m_applyingSelection = true;
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
}

void LibraryManagerView::takeSelectionFromTable()
{
    if (m_applyingSelection)
        return;
    // A plain click makes exactly the clicked rows the selection; with Ctrl
    // or Shift the selected ids that the list does not show stay selected.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    // Ids are collected, not row numbers, since the state keeps its selection by id, across
    // changes of the rows.
    QSet<QString> chosen;
    for (const QModelIndex& row : m_table->selectionModel()->selectedRows())
        chosen.insert(row.data(LibraryTrackTableModel::TrackIDRole).toString());
    m_applyingSelection = true;
    // Say track B is selected but hidden by a search: a Ctrl click on A then gives A and B, a
    // plain click A alone.
    m_window->chooseShownRecords(chosen, modifiers & (Qt::ControlModifier | Qt::ShiftModifier));
    m_applyingSelection = false;
}

void LibraryManagerView::updatePreviewButton()
{
    const bool previewing = m_appState.isPreviewing();
    m_previewButton->setText(previewing ? QStringLiteral("End Preview") : QStringLiteral("Preview Files"));
    m_previewButton->setIcon(symbolIcon(previewing ? PlayerSymbol::stopFill : PlayerSymbol::headphones, this));
    makeProminent(m_previewButton, previewing);
}

QList<ChoiceListPopup::Choice> LibraryManagerView::addToPlaylistChoices(const QList<QString>& ids)
{
    QList<ChoiceListPopup::Choice> choices;
    for (const SavedPlaylist& playlist : m_library.playlists()) {
        // The choice runs later, from an open menu or list, so it holds the playlist's id and its
        // own list of ids instead of a reference into the store's playlists.
        if (playlist.kind == SavedPlaylistKind::manual)
            choices.append({playlist.name, [this, ids, id = playlist.id] { addRecords(ids, id); }});
    }
    return choices;
}

QList<ChoiceListPopup::Choice> LibraryManagerView::addToPlaylistChoices(const LibraryTrackRecordView& records)
{
    // Reduced to ids right away, so that the choices carry no records with them.
    QList<QString> ids;
    ids.reserve(records.size());
    for (const LibraryTrackRecord& record : records)
        ids.append(record.id);
    return addToPlaylistChoices(ids);
}

void LibraryManagerView::updateAddToPlaylistButton()
{
    const qsizetype manual = std::count_if(m_library.playlists().cbegin(), m_library.playlists().cend(),
        [](const SavedPlaylist& playlist) { return playlist.kind == SavedPlaylistKind::manual; });
    // A long list would make an unwieldy menu, so the button loses it and its click opens the
    // filterable list. The menu stays a child of the button and is put back when the playlists are
    // few again.
    QMenu* menu = ChoiceListPopup::isLong(manual) ? nullptr : m_playlistMenu;
    // showState comes here at each change of the state, mostly with nothing to alter.
    if (m_playlistButton->menu() != menu)
        m_playlistButton->setMenu(menu);
}

void LibraryManagerView::addRecords(const QList<QString>& ids, const QUuid& playlistID)
{
    m_library.addTracks(ids, playlistID);
}

void LibraryManagerView::playOrQueue(const LibraryTrackRecordView& records, bool playNow)
{
    // The returned value is what the search field passes to stopLibrarySelection. A later call
    // replaces it, so typing stops the latest selection.
    m_pendingSelection = m_appState.queueIntake().openLibrarySelection(records, playNow, playNow);
}

void LibraryManagerView::playTracks(const QSet<QString>& ids)
{
    // The ids are turned into records among those displayed, as in the context menu.
    playOrQueue(m_window->displayedRecordsWithIDs(ids), true);
}

QMenu* LibraryManagerView::trackContextMenu(const QSet<QString>& ids, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // Looked up once and captured by the actions, so the menu acts on the tracks it was opened for
    // even if the list changes while it is open.
    const LibraryTrackRecordView records = m_window->displayedRecordsWithIDs(ids);
    menu->addAction(QStringLiteral("Play Now"), this, [this, records] { playOrQueue(records, true); });
    menu->addAction(QStringLiteral("Add to Queue"), this, [this, records] { playOrQueue(records, false); });
    ChoiceListPopup::addChoices(
        menu, QStringLiteral("Add to Playlist"), addToPlaylistChoices(records), kNoManualPlaylists);
    menu->addSeparator();
    // One record gets the single editor, its technical details and the file manager; several get
    // the batch editor; with none these items are left out.
    if (records.size() == 1) {
        const LibraryTrackRecord record = records.at(0);
        menu->addAction(QStringLiteral("Edit Library Metadata…"), this,
            [this, record] { presentTrackLibraryEditor(m_appState, m_library, record, this); });
        menu->addAction(QStringLiteral("Technical Information…"), this,
            [this, record] { presentTrackTechnicalDetails(m_appState, record, this); });
        menu->addAction(QStringLiteral("Reveal in File Manager"), this, [this, record] { revealInFileManager(record); });
    } else if (records.size() > 1) {
        menu->addAction(QStringLiteral("Batch Edit Library Metadata…"), this, [this, records] { editRecords(records); });
    }
    if (const auto playlist = m_window->selectedManualPlaylist()) {
        // Only what the list shows leaves the playlist: members the search
        // hides stay, like every other item of this menu acts on what is
        // displayed.
        QSet<QString> displayedIDs;
        for (const LibraryTrackRecord& record : records)
            displayedIDs.insert(record.id);
        menu->addSeparator();
        // The playlist's id is captured as well, so the tracks leave the playlist that was chosen
        // when the menu opened.
        menu->addAction(QStringLiteral("Remove from Playlist"), this,
            [this, displayedIDs, id = *playlist] { m_window->removeFromPlaylist(displayedIDs, id); });
    }
    return menu;
}

void LibraryManagerView::editRecords(const LibraryTrackRecordView& records)
{
    if (records.isEmpty())
        return;
    // A single record goes to the editor made for one track, whichever button or menu item led
    // here.
    if (records.size() == 1) {
        presentTrackLibraryEditor(m_appState, m_library, records.at(0), this);
        return;
    }
    // The batch request holds a list of records, so the view is copied out one by one, under a new
    // id.
    BatchMetadataEditRequest request{QUuid::createUuid(), {}};
    request.records.reserve(records.size());
    for (const LibraryTrackRecord& record : records)
        request.records.append(record);
    presentBatchMetadataEditor(m_appState, m_library, request, this);
}

void LibraryManagerView::inspectSelectedRecord()
{
    const LibraryTrackRecordView shown = m_window->shownSelectedRecords();
    // Technical details are for one track; with none or several selected nothing opens.
    if (shown.size() == 1)
        presentTrackTechnicalDetails(m_appState, shown.at(0), this);
}

void LibraryManagerView::updateActionButtons()
{
    // Play, Add to Queue and Add to Playlist take the selected records the
    // list shows, or every shown record while nothing is selected; Edit and
    // Info take the selected ones only. A selection that a search or
    // another sidebar item hides leaves them nothing, so they are off; so
    // does a list still showing the view before while its columns are
    // worked out or a search is typed.
    const LibraryTrackRecordView selected = m_window->shownSelectedRecords();
    // With nothing selected and 200 rows shown the buttons are on. With 3 tracks selected but all
    // hidden by a search they are off, although other rows are shown.
    const bool hasActionRecords = m_window->rowsAreCurrent()
        && (state().selectedTrackIDs.isEmpty() ? !m_window->shownRecords().isEmpty() : !selected.isEmpty());
    m_playButton->setEnabled(hasActionRecords);
    m_queueButton->setEnabled(hasActionRecords);
    m_playlistButton->setEnabled(hasActionRecords);
    // The label changes at two records, the same limit at which editRecords turns to the batch
    // sheet; with none selected it reads "Edit" and is off.
    m_editButton->setText(selected.size() < 2 ? QStringLiteral("Edit") : QStringLiteral("Batch Edit"));
    m_editButton->setEnabled(!selected.isEmpty());
    m_infoButton->setEnabled(selected.size() == 1);
}

// The path is brought into its standard form before it is handed over. The result is dropped on
// purpose, so the window stays as it is if nothing could be shown.
void LibraryManagerView::revealInFileManager(const LibraryTrackRecord& record)
{
    // Without a file manager on the bus there is nothing to show it in.
    (void)VeskFileManager().showItem(LibraryFileLocations::standardized(record.path));
}

} // namespace vesk

#include "moc_LibraryManagerView.cpp"
