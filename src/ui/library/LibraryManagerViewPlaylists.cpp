// The library window's playlists: the toolbar's sheets, the sidebar's
// playlist tree with its bottom bar, rename in place and drop target, the
// header's "Edit Rules", and the album grid.

#include "ui/library/LibraryManagerView.h"

#include "library/MusicLibraryStore.h"
#include "state/appstate/AppState.h"
#include "ui/common/InlineRenameField.h"
#include "ui/common/PanelDivider.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"
#include "ui/library/LibraryAlbumGrid.h"
#include "ui/library/LibraryNameEntryView.h"
#include "ui/library/LibraryPlaylistDropTarget.h"
#include "ui/library/LibrarySidebarModel.h"
#include "ui/library/LibraryTrackDragPayload.h"
#include "ui/library/SmartPlaylistEditorView.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr int kToolbarDividerHeight = 18;
constexpr int kPlaylistIndentPerLevel = 14;

// Both colours are read from the widget's palette at the time of the call, so the icon has its own
// look for a disabled button. Call it again if the palette changes.
QIcon libraryIcon(PlayerSymbol symbol, const QWidget* widget)
{
    const QPalette& palette = widget->palette();
    return playerSymbolIcon(symbol, palette.color(QPalette::ButtonText),
        palette.color(QPalette::Disabled, QPalette::ButtonText));
}

QToolButton* toolbarButton(const QString& text, PlayerSymbol symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(libraryIcon(symbol, parent));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

// These buttons show a symbol and no text, so the accessible name is the only label a screen
// reader gets.
QToolButton* barButton(PlayerSymbol symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(libraryIcon(symbol, parent));
    button->setAccessibleName(name);
    return button;
}

// The kind decides which id function is used, so a rename finds its row only when kind and id
// belong together. The result is what rowOfKey() and setRenamingKey() are given.
QString rowKey(const LibrarySidebarRename& rename)
{
    return rename.kind == LibrarySidebarRename::Kind::folder ? LibraryPlaylistTree::folderRowID(rename.id)
                                                             : LibraryPlaylistTree::playlistRowID(rename.id);
}

// Keeps the order of the records and any duplicates; callers that need a set build it themselves.
QList<QString> idsOf(const QList<LibraryTrackRecord>& records)
{
    QList<QString> ids;
    ids.reserve(records.size());
    for (const LibraryTrackRecord& record : records)
        ids.append(record.id);
    return ids;
}

// Shows the creation buttons' labels while the toolbar has room for them;
// with the desktop's wider fonts a narrow window shows their symbols only,
// each with its label as tooltip and accessible name.
class CompactingToolbar : public QObject {
public:
    // Being a child of the bar, the object lives as long as the bar and needs no other owner. The
    // buttons must have their texts already, because tooltips and accessible names are copied from
    // them here, once.
    CompactingToolbar(QWidget* bar, QList<QToolButton*> buttons)
        : QObject(bar)
        , m_bar(bar)
        , m_buttons(std::move(buttons))
    {
        for (QToolButton* button : m_buttons) {
            button->setToolTip(button->text());
            button->setAccessibleName(button->text());
        }
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The bar's geometry is already the new one when a resize event arrives, so fit() can
        // compare against width(). The base class result is returned, so the bar still handles the
        // event itself.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    // Always measures with the labels on, then falls back to symbols if that is too wide. For
    // example, when the labelled row needs 960 pixels, a bar of 900 gets symbols and one of 1000
    // gets its labels back. Measuring the current style instead would let a compacted bar keep its
    // symbols only by chance.
    void fit()
    {
        setStyle(Qt::ToolButtonTextBesideIcon);
        // The layout caches its size hints, so without this minimumSize() could still be the one
        // from before the style change.
        m_bar->layout()->invalidate();
        if (m_bar->layout()->minimumSize().width() > m_bar->width())
            setStyle(Qt::ToolButtonIconOnly);
    }
    void setStyle(Qt::ToolButtonStyle style)
    {
        for (QToolButton* button : m_buttons)
            button->setToolButtonStyle(style);
    }

    QWidget* m_bar;
    QList<QToolButton*> m_buttons;
};

} // namespace

// Adds the four creation buttons and a divider to the toolbar's row. The bar must have its layout
// by the time it is first shown or resized, since the compacting reads it.
void LibraryManagerView::addPlaylistToolbarButtons(QBoxLayout* row, QWidget* bar)
{
    m_newPlaylistButton = toolbarButton(QStringLiteral("Playlist"), PlayerSymbol::textBadgePlus, bar);
    connect(m_newPlaylistButton, &QToolButton::clicked, this, &LibraryManagerView::presentNewPlaylist);
    m_smartButton = toolbarButton(QStringLiteral("Smart"), PlayerSymbol::gearshape2, bar);
    connect(m_smartButton, &QToolButton::clicked, this, &LibraryManagerView::presentNewSmartPlaylist);
    m_saveQueueButton = toolbarButton(QStringLiteral("Save Queue"), PlayerSymbol::saveQueue, bar);
    connect(m_saveQueueButton, &QToolButton::clicked, this, &LibraryManagerView::presentSaveQueuePlaylist);
    m_newFolderButton = toolbarButton(QStringLiteral("Folder"), PlayerSymbol::folderBadgePlus, bar);
    connect(m_newFolderButton, &QToolButton::clicked, this, &LibraryManagerView::presentNewFolder);
    for (QToolButton* button : {m_newPlaylistButton, m_smartButton, m_saveQueueButton, m_newFolderButton})
        row->addWidget(button);
    // Made after the buttons have their texts, and owned by the bar, which is why the pointer is
    // not kept.
    new CompactingToolbar(bar, {m_newPlaylistButton, m_smartButton, m_saveQueueButton, m_newFolderButton});
    auto* divider = new PanelDivider(Qt::Vertical, bar);
    divider->setFixedHeight(kToolbarDividerHeight);
    row->addWidget(divider);
    // An empty queue leaves nothing to save. The signal reports changes only, so the lambda is
    // also called once below to set the first state.
    const auto followQueue = [this] { m_saveQueueButton->setEnabled(!m_appState.tracks().isEmpty()); };
    connect(&m_appState, &AppState::tracksChanged, this, followQueue);
    followQueue();
}

// Wraps the sidebar in a container with the bar below it and returns the container, which the
// caller places in the sidebar's stead. m_sidebar must be set before the call, because the drop
// target is attached to its viewport.
QWidget* LibraryManagerView::withSidebarBottomBar(QWidget* sidebar)
{
    auto* container = new QWidget(this);
    // The container takes over the sidebar's width limits, since the layout outside now deals with
    // the container and not with the sidebar.
    container->setMinimumWidth(sidebar->minimumWidth());
    container->setMaximumWidth(sidebar->maximumWidth());
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    sidebar->setParent(container);
    column->addWidget(sidebar, 1);
    column->addWidget(new PanelDivider(Qt::Horizontal, container));
    auto* bar = new QWidget(container);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(2);
    m_sidebarAddButton = barButton(PlayerSymbol::plusSign, QStringLiteral("New Playlist"), bar);
    m_sidebarAddButton->setToolTip(QStringLiteral("Create a playlist"));
    connect(m_sidebarAddButton, &QToolButton::clicked, this, &LibraryManagerView::createPlaylistInline);
    m_sidebarDeleteButton = barButton(PlayerSymbol::minusSign, QStringLiteral("Delete"), bar);
    connect(m_sidebarDeleteButton, &QToolButton::clicked, this, &LibraryManagerView::requestDeleteSelection);
    m_sidebarRenameButton = barButton(PlayerSymbol::pencil, QStringLiteral("Rename"), bar);
    connect(m_sidebarRenameButton, &QToolButton::clicked, this, &LibraryManagerView::renameSelection);
    row->addWidget(m_sidebarAddButton);
    row->addWidget(m_sidebarDeleteButton);
    row->addWidget(m_sidebarRenameButton);
    // The stretch keeps the three buttons at the left and pushes the playlist count to the right
    // edge.
    row->addStretch(1);
    m_playlistCountLabel = new QLabel(bar);
    m_playlistCountLabel->setTextFormat(Qt::PlainText);
    m_playlistCountLabel->setFont(scaledFont(QApplication::font(), 10.5));
    showAsSecondaryText(m_playlistCountLabel);
    row->addWidget(m_playlistCountLabel);
    column->addWidget(bar);

    // The drop target works through three callbacks: which manual playlist is under a point, which
    // one to highlight, and what to do with the dropped data. It sits on the viewport because
    // indexAt() expects viewport coordinates.
    new LibraryPlaylistDropTarget(m_sidebar->viewport(),
        {[this](const QPoint& point) { return manualPlaylistAtSidebarPoint(point); },
            [this](std::optional<QUuid> playlistID) { setDropTargetPlaylist(playlistID); },
            [this](const QMimeData* data, const QUuid& playlistID) {
                acceptDroppedTrackData(data->data(LibraryTrackDragPayload::kMimeType), playlistID);
            }});
    return container;
}

QPushButton* LibraryManagerView::makeEditRulesButton(QWidget* header)
{
    m_editRulesButton = new QPushButton(QStringLiteral("Edit Rules"), header);
    m_editRulesButton->setIcon(libraryIcon(PlayerSymbol::gearshape2, header));
    // Stays hidden until refreshPlaylistParts() finds a smart playlist selected.
    m_editRulesButton->hide();
    connect(m_editRulesButton, &QPushButton::clicked, this, [this] {
        // The playlist is looked up at the click, so the editor gets the one selected at that
        // moment, and nothing opens if there is none.
        if (const std::optional<SavedPlaylist> playlist = selectedSmartPlaylist())
            editSmartPlaylistRules(*playlist);
    });
    return m_editRulesButton;
}

QWidget* LibraryManagerView::makeAlbumGrid(QWidget* parent)
{
    // The grid gets its pictures through this callback, which passes the finish function and the
    // stop token straight on to the app state.
    m_albumGrid = new LibraryAlbumGrid(
        [this](const LibraryTrackRecord& record, int maxPixelSize, std::function<void(std::optional<QImage>)> done,
            std::stop_token stop) { m_appState.artwork(record, maxPixelSize, std::move(done), std::move(stop)); },
        parent);
    connect(m_albumGrid, &LibraryAlbumGrid::albumClicked, this, [this](int card) {
        // The card number is an index into the grid's groups and must be in range. A click
        // replaces the whole selection with the album's tracks; it does not add to it.
        const QList<QString> ids = idsOf(m_albumGrid->groups().at(card).records);
        setSelectedTrackIDs(QSet<QString>(ids.cbegin(), ids.cend()));
    });
    connect(m_albumGrid, &LibraryAlbumGrid::albumMenuRequested, this, [this](int card, const QPoint& at) {
        QMenu* menu = albumMenu(card, this);
        // The menu's parent is this long-lived view, so without this each menu opened would stay
        // in memory until the window goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    // The new revision reaches the grid in refreshPlaylistParts(), so a refresh is asked for here
    // instead of setting it directly. m_window must exist before this call.
    connect(&m_appState, &AppState::libraryArtworkRevisionChanged, m_window, &LibraryWindowViewState::scheduleRefresh);
    return m_albumGrid;
}

QMenu* LibraryManagerView::albumMenu(int card, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The records are copied into the menu's actions, so they still mean the album that was
    // clicked if the grid is regrouped while the menu is open.
    const QList<LibraryTrackRecord> records = m_albumGrid->groups().at(card).records;
    const auto open = [this, records](bool playNow) {
        // Both flags follow the chosen action: Play passes true twice, Add passes false twice. The
        // returned id replaces that of the previous press.
        m_pendingSelection = m_appState.queueIntake().openLibrarySelection(records, playNow, playNow);
    };
    menu->addAction(QStringLiteral("Play Album"), this, [open] { open(true); });
    menu->addAction(QStringLiteral("Add Album to Queue"), this, [open] { open(false); });
    ChoiceListPopup::addChoices(menu, QStringLiteral("Add Album to Playlist"), addToPlaylistChoices(idsOf(records)));
    return menu;
}

// Brings the playlist buttons, the count, the layout marks and the album grid in line with the
// window state. The sidebar model must hold the current rows by then, because a missing row ends
// the rename.
void LibraryManagerView::refreshPlaylistParts()
{
    const LibraryWindowState& shownState = state();
    // When the item being renamed has lost its row, the rename is dropped without saving, as there
    // is no row left to hold the field.
    if (m_inlineRename && m_sidebarModel->rowOfKey(rowKey(*m_inlineRename)) < 0)
        endInlineRename();
    const bool itemSelected = LibraryPlaylistActions::isPlaylistItem(shownState.sidebarSelection);
    m_sidebarDeleteButton->setEnabled(itemSelected);
    m_sidebarRenameButton->setEnabled(itemSelected);
    m_playlistCountLabel->setText(LibraryPlaylistTree::playlistCountText(m_library.playlists().size()));
    m_editRulesButton->setVisible(selectedSmartPlaylist().has_value());

    const bool albums = shownState.displayMode == LibraryDisplayMode::albums;
    m_viewButton->setIcon(libraryIcon(albums ? PlayerSymbol::squareGrid2x2 : PlayerSymbol::listBullet, this));
    // One test covers both layout actions, so they must be created together.
    if (m_tracksLayoutAction) {
        m_tracksLayoutAction->setChecked(!albums);
        m_albumsLayoutAction->setChecked(albums);
    }
    const LibraryTrackRecordView& shown = m_window->shownRecords();
    // Clearing the key along with the cards makes the next switch to albums build the groups
    // again. The current page of m_content is left alone here; only the album path below chooses
    // one.
    if (!albums || shown.isEmpty()) {
        m_albumGroupsKey.reset();
        m_albumGrid->setGroups({});
        return;
    }
    // Relies on the window state having a key whenever it shows records; the check above has ruled
    // out an empty list.
    const LibraryDetailRecordsCacheKey& key = *m_window->shownKey();
    // Grouping runs over all shown records, so it is repeated only when the key differs. A refresh
    // with the same key keeps the cards and just updates the selection and artwork below.
    if (m_albumGroupsKey != key) {
        m_albumGroupsKey = key;
        m_albumGrid->setGroups(LibraryAlbumGroups::groups(shown));
    }
    m_albumGrid->setSelectedIDs(shownState.selectedTrackIDs);
    m_albumGrid->setArtworkRevision(m_appState.libraryArtworkRevision());
    m_content->setCurrentWidget(m_albumGrid);
}

// Turns the window state's playlist rows into sidebar model rows, in the same order, and hands
// over the whole list at once.
void LibraryManagerView::showPlaylistRows()
{
    QList<LibrarySidebarModel::Row> rows;
    for (const LibraryWindowViewState::PlaylistRow& playlistRow : m_window->playlistRows()) {
        const LibrarySidebarEntry& entry = playlistRow.entry;
        LibrarySidebarModel::Row row;
        row.depth = entry.depth;
        row.indentPerLevel = kPlaylistIndentPerLevel;
        // This key is how a row is found again: rowKey() and revealSidebarRow() depend on it being
        // the same id that LibraryPlaylistTree builds for the folder or playlist.
        row.key = entry.id;
        if (entry.isFolder()) {
            row.title = entry.folder().name;
            row.symbol = PlayerSymbol::folder;
            row.selection = LibrarySidebarSelection::folder(entry.folder().id);
        } else {
            const SavedPlaylist& playlist = entry.playlist();
            row.title = playlist.name;
            row.symbol = playlist.kind == SavedPlaylistKind::smart ? PlayerSymbol::gearshape2
                                                                  : PlayerSymbol::musicNoteList;
            row.selection = LibrarySidebarSelection::playlist(playlist.id);
        }
        // A count that is not there becomes 0 with hasCount false, which keeps it apart from a
        // real count of 0, where hasCount is true.
        row.count = playlistRow.count.value_or(0);
        row.hasCount = playlistRow.count.has_value();
        rows.append(std::move(row));
    }
    m_sidebarModel->setPlaylistRows(std::move(rows));
}

// open() returns at once, so the sheets' callbacks run later, when the user confirms. The sheet
// deletes itself on closing, and callers must not keep the pointer.
void LibraryManagerView::presentSheet(QDialog* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void LibraryManagerView::presentNewPlaylist()
{
    presentSheet(new LibraryNameEntryView(QStringLiteral("New Playlist"), QStringLiteral("Playlist name"),
        QStringLiteral("Create"), QStringLiteral("New Playlist"),
        [this](const QString& name) {
            // The target folder is worked out on confirming, from the sidebar selection at that
            // time. If no playlist is created, the sidebar is not touched.
            if (const auto created = LibraryPlaylistActions::createManualPlaylist(m_library, name,
                    LibraryPlaylistActions::targetFolderID(state().sidebarSelection, m_library)))
                revealSidebarRow(LibraryPlaylistTree::playlistRowID(*created));
        },
        this));
}

void LibraryManagerView::presentSaveQueuePlaylist()
{
    presentSheet(new LibraryNameEntryView(QStringLiteral("Save Queue as Playlist"), QStringLiteral("Playlist name"),
        QStringLiteral("Create"), QStringLiteral("Queue Playlist"),
        [this](const QString& name) {
            // The queue is read when the name is confirmed, not when the sheet opens, so changes
            // in between are included. Ids keep the queue's order, and a track queued twice is
            // listed twice.
            QList<QString> ids;
            for (const Track& track : m_appState.tracks())
                ids.append(track.id);
            if (const auto created = LibraryPlaylistActions::createManualPlaylist(m_library, name,
                    LibraryPlaylistActions::targetFolderID(state().sidebarSelection, m_library), ids))
                revealSidebarRow(LibraryPlaylistTree::playlistRowID(*created));
        },
        this));
}

void LibraryManagerView::presentNewFolder()
{
    presentSheet(new LibraryNameEntryView(QStringLiteral("New Playlist Folder"), QStringLiteral("Folder name"),
        QStringLiteral("Create"), QStringLiteral("New Folder"),
        [this](const QString& name) {
            // A folder is created in the library directly and yields the folder itself, so its id
            // is taken from the result to find the row.
            if (const auto created = m_library.createFolder(
                    name, LibraryPlaylistActions::targetFolderID(state().sidebarSelection, m_library)))
                revealSidebarRow(LibraryPlaylistTree::folderRowID(created->id));
        },
        this));
}

void LibraryManagerView::presentNewSmartPlaylist()
{
    // Unlike the name sheets, the target folder is fixed when the editor opens; a later change of
    // selection does not move the new playlist.
    auto* editor = new SmartPlaylistEditorView(
        LibraryPlaylistActions::targetFolderID(state().sidebarSelection, m_library), m_library, std::nullopt, this);
    connect(editor, &SmartPlaylistEditorView::saved, this,
        [this](const QUuid& playlistID) { revealSidebarRow(LibraryPlaylistTree::playlistRowID(playlistID)); });
    presentSheet(editor);
}

void LibraryManagerView::editSmartPlaylistRules(const SavedPlaylist& playlist)
{
    // Passing the playlist makes the editor work on it instead of on a new one, and its own folder
    // is passed in place of one taken from the selection.
    presentSheet(new SmartPlaylistEditorView(playlist.folderID, m_library, playlist, this));
}

void LibraryManagerView::createPlaylistInline()
{
    // Saves a rename still in progress. beginInlineRename() would otherwise end it and lose the
    // typed text.
    commitInlineRename();
    // Read before the selection moves to the new playlist, so the folder comes from what the user
    // had selected.
    const std::optional<QUuid> folder = LibraryPlaylistActions::targetFolderID(state().sidebarSelection, m_library);
    const std::optional<QUuid> created =
        LibraryPlaylistActions::createManualPlaylist(m_library, QStringLiteral("New Playlist"), folder);
    if (!created)
        return;
    // The selection has to change first, because renameOf() below takes the item to rename from
    // it.
    m_window->selectSidebar(LibrarySidebarSelection::playlist(*created));
    // The name is typed into the row: it comes into view first.
    revealSidebarRow(LibraryPlaylistTree::playlistRowID(*created));
    if (const auto rename = LibraryPlaylistActions::renameOf(state().sidebarSelection, m_library))
        beginInlineRename(*rename);
}

void LibraryManagerView::revealSidebarRow(const QString& key)
{
    // An item just created has no row until the refresh, and rowOfKey() would not find it. A
    // negative row means the key is not in the sidebar, and nothing scrolls.
    m_window->refresh();
    const int row = m_sidebarModel->rowOfKey(key);
    if (row >= 0)
        m_sidebar->scrollTo(m_sidebarModel->index(row), QAbstractItemView::EnsureVisible);
}

void LibraryManagerView::requestDeleteSelection()
{
    if (!LibraryPlaylistActions::isPlaylistItem(state().sidebarSelection))
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete Library Item?"),
        QStringLiteral("Delete Library Item?"), QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(
        QStringLiteral("The audio files are not deleted. Only the selected playlist or folder is removed from Vesk."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter by habit does not delete anything.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked != remove)
            return;
        // The selection is read when Delete is pressed, not when the box opened. After a
        // successful delete it would point to an item that is gone, so it moves to all songs;
        // otherwise it stays.
        if (LibraryPlaylistActions::deleteSelection(m_library, state().sidebarSelection))
            m_window->selectSidebar(LibrarySidebarSelection::allSongs());
    });
    box->open();
}

void LibraryManagerView::renameSelection()
{
    // An open rename is saved first, so renameOf() starts from the library's state after that
    // change.
    commitInlineRename();
    if (const auto rename = LibraryPlaylistActions::renameOf(state().sidebarSelection, m_library))
        beginInlineRename(*rename);
}

void LibraryManagerView::beginInlineRename(const LibrarySidebarRename& rename)
{
    // Discards an earlier rename without saving, so callers that want to keep its text commit it
    // first. It also clears m_inlineRename, so `rename` must not refer to that member.
    endInlineRename();
    m_inlineRename = rename;
    // Set before the field is placed, since the field hangs on a row's index and the view drops
    // such widgets when its model is reset.
    m_sidebarModel->setKeepsRowsInPlace(true);
    m_sidebarModel->setRenamingKey(rowKey(rename));
    placeRenameField();
}

// Lays the text field over the row being renamed; without a rename or a row for it, nothing is
// placed. The left margin is 28 plus the row's indent, so an indent of 14 gives 42.
void LibraryManagerView::placeRenameField()
{
    const int row = m_inlineRename ? m_sidebarModel->rowOfKey(rowKey(*m_inlineRename)) : -1;
    if (row < 0)
        return;
    const QModelIndex index = m_sidebarModel->index(row);
    // Leaves the symbol and the count of the row in view.
    constexpr int kSymbolAndSpacing = 8 + 14 + 6;
    constexpr int kCountSpace = 36;
    // Created without a parent because setIndexWidget() below hands it to the view.
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(
        kSymbolAndSpacing + m_sidebarModel->index(row).data(LibrarySidebarModel::IndentRole).toInt(), 1,
        kCountSpace, 1);
    const QString prompt = m_inlineRename->kind == LibrarySidebarRename::Kind::folder ? QStringLiteral("Folder name")
                                                                                       : QStringLiteral("Playlist name");
    m_renameField = new InlineRenameField(prompt, m_inlineRename->text, holder);
    line->addWidget(m_renameField);
    // The typed text is copied into m_inlineRename at each change, so a commit started elsewhere,
    // such as from the add button, has it without asking the field. The check covers a field that
    // outlives its rename for a moment.
    connect(m_renameField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_inlineRename)
            m_inlineRename->text = text;
    });
    connect(m_renameField, &InlineRenameField::committed, this, &LibraryManagerView::commitInlineRename);
    connect(m_renameField, &InlineRenameField::cancelled, this, &LibraryManagerView::cancelInlineRename);
    m_sidebar->setIndexWidget(index, holder);
}

void LibraryManagerView::endInlineRename()
{
    // Cleared before the field is hidden, so a commit reported while it goes away finds no rename
    // and returns, and the name is not saved twice.
    m_inlineRename.reset();
    m_sidebarModel->setRenamingKey({});
    m_sidebarModel->setKeepsRowsInPlace(false);
    if (!m_renameField)
        return;
    // The field may be reporting its own commit: it goes once that is over.
    QPointer<QWidget> holder = m_renameField->parentWidget();
    m_renameField = nullptr;
    holder->hide();
    // The sidebar is the timer's context, so the call is dropped if the sidebar is destroyed
    // first. The view is captured by itself and the lambda does not need this object.
    QTimer::singleShot(0, m_sidebar, [view = m_sidebar, holder] {
        if (!holder)
            return;
        // Rows may have moved since the rename began, so the holder is searched for instead of
        // trusting an old row number. Setting a null index widget makes the view let go of the
        // holder and delete it.
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (view->indexWidget(index) == holder) {
                view->setIndexWidget(index, nullptr);
                return;
            }
        }
        // Reached when no row has the holder any more; the view will not remove it then, so it is
        // deleted here.
        delete holder;
    });
}

void LibraryManagerView::commitInlineRename()
{
    if (!m_inlineRename)
        return;
    // A copy is needed because endInlineRename() clears the member. The rename ends before the
    // library changes, so whatever that change sets off finds none in progress. A second commit
    // stops at the check above.
    const LibrarySidebarRename rename = *m_inlineRename;
    endInlineRename();
    LibraryPlaylistActions::commitRename(m_library, rename);
}

void LibraryManagerView::cancelInlineRename()
{
    // Only the field and its state go; the library was not changed while typing, so there is
    // nothing to undo.
    endInlineRename();
}

// Takes a point in viewport coordinates and gives a playlist only where tracks can be dropped.
// Empty space, folders, library lists, smart playlists and playlists no longer in the library all
// give none.
std::optional<QUuid> LibraryManagerView::manualPlaylistAtSidebarPoint(const QPoint& point) const
{
    const QModelIndex index = m_sidebar->indexAt(point);
    if (!index.isValid())
        return std::nullopt;
    const auto& selection = m_sidebarModel->row(index.row()).selection;
    if (!selection || selection->kind != LibrarySidebarSelection::Kind::playlist)
        return std::nullopt;
    for (const SavedPlaylist& playlist : m_library.playlists()) {
        // The row's selection holds just an id, so the kind is looked up in the library. A smart
        // playlist ends the search with no target.
        if (playlist.id == selection->id)
            return playlist.kind == SavedPlaylistKind::manual ? std::optional(playlist.id) : std::nullopt;
    }
    return std::nullopt;
}

// The stored id and the model's highlighted row change together here, so set the target through
// this method only.
void LibraryManagerView::setDropTargetPlaylist(std::optional<QUuid> playlistID)
{
    m_dropTargetPlaylistID = playlistID;
    m_sidebarModel->setDropTargetKey(playlistID ? LibraryPlaylistTree::playlistRowID(*playlistID) : QString());
}

void LibraryManagerView::acceptDroppedTrackData(const QByteArray& bytes, const QUuid& playlistID)
{
    const std::optional<LibraryTrackDragPayload> payload = LibraryTrackDragPayload::decoded(bytes);
    if (!payload || payload->trackIDs.isEmpty())
        return;
    // The ids and the playlist id are copied, since the payload and the references are gone by the
    // next turn. With this object as context, nothing is added if the window is destroyed before
    // then.
    QTimer::singleShot(0, this, [this, ids = payload->trackIDs, playlistID] {
        m_library.addTracks(ids, playlistID);
        setDropTargetPlaylist(std::nullopt);
    });
}

} // namespace vesk
