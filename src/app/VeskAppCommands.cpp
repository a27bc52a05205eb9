/*
 * Builds the menus of the program and carries out their items by calling the AppState, the file
 * panels or the utility windows. Each item is a QAction known by its object name, through which
 * later steps find it again. The constructor builds the menus, applies the first snapshot and then
 * follows snapshotChanged; install() swaps three items for the main window's own actions and
 * applies the snapshot again. Handlers change the state but not the titles: those are rewritten in
 * applySnapshot() alone, from the command state's snapshot.
 */
#include "app/VeskAppCommands.h"

#include "ui/windows/DonationLinks.h"
#include "app/UtilityWindowContents.h"
#include "app/UtilityWindowPresenter.h"
#include "app/VeskCommandState.h"

#include "platform/VeskPreferences.h"
#include "state/appstate/AppState.h"
#include "ui/panels/FolderPanels.h"
#include "ui/panels/IntakePanels.h"
#include "ui/panels/InterchangePanels.h"
#include "ui/main/MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

namespace vesk {

namespace {

// Object names of the items whose titles or enabled states follow the
// snapshot.
const QString kPreviewItem = QStringLiteral("previewPlaylist");
const QString kExportPlaylistItem = QStringLiteral("exportPlaylist");
const QString kClearWatchedFoldersItem = QStringLiteral("clearWatchedFolders");
const QString kRelinkItem = QStringLiteral("relinkMissingFiles");
const QString kPlayPauseItem = QStringLiteral("playPause");
const QString kPreviousItem = QStringLiteral("previousTrack");
const QString kNextItem = QStringLiteral("nextTrack");
const QString kShuffleItem = QStringLiteral("shuffle");
const QString kRepeatItem = QStringLiteral("repeat");
const QString kOnlineArtworkItem = QStringLiteral("onlineArtwork");
const QString kGaplessItem = QStringLiteral("gaplessAssist");
const QString kReplayGainItem = QStringLiteral("replayGain");
const QString kSoftTransitionsItem = QStringLiteral("softTransitions");

// Builds the title of a toggle item: "Shuffle" with true gives "Shuffle: On".
QString onOff(const QString& name, bool on)
{
    return name + (on ? QStringLiteral(": On") : QStringLiteral(": Off"));
}

// Turns a modifier and key pair into the type addItem() takes. Items without a key pass {}
// instead, which is an empty sequence.
QKeySequence keys(QKeyCombination combination)
{
    return QKeySequence(combination);
}

} // namespace

VeskAppCommands::VeskAppCommands(const WindowContext& windows, VeskCommandState& commandState, QWidget* dialogParent,
    std::function<void()> quit)
    : QObject(nullptr)
    , m_windows(windows)
    , m_state(windows.state)
    , m_commandState(commandState)
    , m_dialogParent(dialogParent)
    , m_quit(std::move(quit))
{
    // The order matters: applySnapshot() looks up items by name and uses them without a null
    // check, so the menus must be complete before it runs, here or through the signal.
    buildMenus();
    applySnapshot();
    connect(&m_commandState, &VeskCommandState::snapshotChanged, this, &VeskAppCommands::applySnapshot);
}

VeskAppCommands::~VeskAppCommands()
{
    // The menus are created without a parent and QMenuBar::addMenu() does not take ownership, so
    // they are deleted here. Items made by QMenu::addAction(title) are children of their menu and
    // go with it; actions put in by shareItem() keep the owner they had.
    qDeleteAll(m_menus);
}

QMenuBar* VeskAppCommands::createMenuBar(QWidget* parent)
{
    auto* bar = new QMenuBar(parent);
    for (QMenu* menu : m_menus)
        bar->addMenu(menu);
    return bar;
}

// The three swaps come first, so that applySnapshot() finds the window's actions under the item
// names and sets their enabled state at once. Without that call they would keep their own state
// until the next snapshot change.
void VeskAppCommands::install(MainWindow& window)
{
    shareItem(kPlayPauseItem, window.playPauseAction());
    shareItem(kPreviousItem, window.previousAction());
    shareItem(kNextItem, window.nextAction());
    applySnapshot();
    window.setMenuBar(createMenuBar());
}

// Puts `shared` in the place of the menu's own item of that name. Nothing happens when either
// action is missing or when the swap was already made with the same action. The old item's handler
// goes with it, so from then on the menu entry does whatever the shared action is connected to.
void VeskAppCommands::shareItem(const QString& objectName, QAction* shared)
{
    QAction* own = action(objectName);
    if (!own || !shared || own == shared)
        return;
    for (QMenu* menu : m_menus) {
        if (!menu->actions().contains(own))
            continue;
        // Taking over the name lets action(), and with it applySnapshot(), find the shared action
        // from now on.
        shared->setObjectName(objectName);
        // Inserted before the old item is removed, because the old item marks the position in the
        // menu.
        menu->insertAction(own, shared);
        menu->removeAction(own);
        // Deleting it also frees its key, which would otherwise clash with the shared action's.
        // The pointer is dead after this, so the loop must not go on.
        delete own;
        return;
    }
}

// Searches the menus in order and returns the first match, so object names must be unique across
// all menus. Separators have no name set, and items of submenus would not be found.
QAction* VeskAppCommands::action(const QString& objectName) const
{
    for (QMenu* menu : m_menus) {
        for (QAction* item : menu->actions()) {
            if (item->objectName() == objectName)
                return item;
        }
    }
    return nullptr;
}

// Adds one item with its name, key and handler. An item without a key is not shared with the
// utility windows, since there is nothing for them to trigger; one with Qt::WindowShortcut is not
// shared either and so stays with the window that shows the menu.
QAction* VeskAppCommands::addItem(QMenu* menu, const QString& name, const QString& title,
    const QKeySequence& shortcut, std::function<void()> perform, Qt::ShortcutContext context)
{
    QAction* item = menu->addAction(title);
    item->setObjectName(name);
    if (!shortcut.isEmpty()) {
        item->setShortcut(shortcut);
        item->setShortcutContext(context);
        if (context == Qt::ApplicationShortcut)
            m_windows.utilityWindows.shareAction(item);
    }
    // The lambda drops the checked flag that triggered() sends. With `this` as the receiver, the
    // connection ends when this object is destroyed.
    connect(item, &QAction::triggered, this, [perform = std::move(perform)] { perform(); });
    return item;
}

// Adds an item that opens the utility window `key`. Its enabled state is set once, here, by the
// same test presentUtilityWindow() makes before opening; applySnapshot() does not touch it.
QAction* VeskAppCommands::addWindowItem(QMenu* menu, const QString& name, const QString& title,
    const QKeySequence& shortcut, const QString& key)
{
    QAction* item = addItem(menu, name, title, shortcut, [this, key] { presentUtilityWindow(m_windows, key); });
    item->setEnabled(canPresentUtilityWindow(key));
    return item;
}

QAction* VeskAppCommands::addUnavailableItem(QMenu* menu, const QString& name, const QString& title,
    const QKeySequence& shortcut)
{
    QAction* item = menu->addAction(title);
    item->setObjectName(name);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    item->setEnabled(false);
    return item;
}

// Creates the menus and their items. The titles ending in "Off" are placeholders until the
// constructor applies the first snapshot.
void VeskAppCommands::buildMenus()
{
    namespace Keys = UtilityWindowKeys;
    // Handlers that capture this reference by reference refer to the AppState itself, not to the
    // local name, so they stay valid after this method returns, for as long as the AppState lives.
    AppState& state = m_state;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

    auto* file = new QMenu(QStringLiteral("&File"));
    addItem(file, QStringLiteral("openAudio"), QStringLiteral("Open Audio…"), keys(Qt::ControlModifier | Qt::Key_O),
        [this] { presentOpenAudioPanel(m_state, m_dialogParent); });
    file->addSeparator();
    addItem(file, QStringLiteral("quit"), QStringLiteral("Quit Vesk"), keys(Qt::ControlModifier | Qt::Key_Q),
        [this] { quit(); });

    auto* library = new QMenu(QStringLiteral("&Library"));
    addWindowItem(library, QStringLiteral("libraryManager"), QStringLiteral("Library Manager…"),
        keys(ctrlShift | Qt::Key_L), Keys::libraryManager);
    addWindowItem(library, QStringLiteral("internetRadio"), QStringLiteral("Internet Radio…"),
        keys(ctrlAlt | Qt::Key_R), Keys::internetRadio);
    addWindowItem(library, QStringLiteral("podcasts"), QStringLiteral("Podcasts…"), keys(ctrlAlt | Qt::Key_P),
        Keys::podcasts);
    // One item both starts and ends a preview. The handler asks the state at the moment of the
    // click instead of relying on the title, which follows the snapshot.
    addItem(library, kPreviewItem, QStringLiteral("Preview Playlist…"), {}, [this] {
        if (m_state.isPreviewing())
            m_state.endPreviewPlaylist();
        else
            presentPreviewAudioPanel(m_state, m_dialogParent);
    });
    library->addSeparator();
    addItem(library, QStringLiteral("importMusicLibraryXML"), QStringLiteral("Import Music/iTunes XML…"), {},
        [this] { presentImportMusicLibraryXMLPanel(m_state, m_dialogParent); });
    addItem(library, QStringLiteral("exportMusicLibraryXML"), QStringLiteral("Export Music Library XML…"), {},
        [this] { presentExportMusicLibraryXMLPanel(m_state, m_windows.library, m_dialogParent); });
    addItem(library, QStringLiteral("exportLibraryBackup"), QStringLiteral("Export Vesk Library Backup…"), {},
        [this] { presentExportLibraryBackupPanel(m_state, m_windows.library, m_dialogParent); });
    addWindowItem(library, QStringLiteral("exportPlaylistCollection"), QStringLiteral("Export Playlist Collection…"),
        {}, Keys::libraryExport);
    library->addSeparator();
    addItem(library, QStringLiteral("importPlaylist"), QStringLiteral("Import Playlist…"), keys(ctrlShift | Qt::Key_I),
        [this] { presentImportPlaylistPanel(m_state, m_dialogParent); });
    addItem(library, kExportPlaylistItem, QStringLiteral("Export Playlist…"), keys(ctrlShift | Qt::Key_E),
        [this] { presentExportPlaylistPanel(m_state, m_dialogParent); });
    library->addSeparator();
    addItem(library, QStringLiteral("watchMusicFolder"), QStringLiteral("Watch Music Folder…"), {},
        [this] { presentWatchFolderPanel(m_state, m_dialogParent); });
    addItem(library, kClearWatchedFoldersItem, QStringLiteral("Clear Watched Folders"), {},
        [&state] { clearWatchedFolders(state); });
    library->addSeparator();
    addItem(library, kRelinkItem, QStringLiteral("Relink Missing Files…"), {},
        [this] { presentRelinkMissingFilesPanel(m_state, m_dialogParent); });
    library->addSeparator();
    addItem(library, QStringLiteral("findDuplicates"), QStringLiteral("Find Duplicates"), {},
        [&state] { findDuplicates(state); });

    // Space, Ctrl+Left, Ctrl+Right and Ctrl+Delete act on the queue the main
    // window shows, and elsewhere mean something to the focused control (a
    // button, a list, a text field): they stay with the main window, whose
    // transport buttons carry the first three (see install).
    constexpr Qt::ShortcutContext queueKey = Qt::WindowShortcut;
    auto* playback = new QMenu(QStringLiteral("&Playback"));
    addItem(playback, kPlayPauseItem, QStringLiteral("Play / Pause"), keys(Qt::NoModifier | Qt::Key_Space),
        [&state] { state.togglePlayPause(); }, queueKey);
    addItem(playback, kPreviousItem, QStringLiteral("Previous Track"), keys(Qt::ControlModifier | Qt::Key_Left),
        [&state] { state.playPrevious(); }, queueKey);
    addItem(playback, kNextItem, QStringLiteral("Next Track"), keys(Qt::ControlModifier | Qt::Key_Right),
        [&state] { playNextTrack(state); }, queueKey);
    playback->addSeparator();
    addItem(playback, kShuffleItem, QStringLiteral("Shuffle: Off"), keys(ctrlShift | Qt::Key_S),
        [&state] { toggleShuffle(state); });
    addItem(playback, kRepeatItem, QStringLiteral("Repeat: Repeat Off"), keys(ctrlShift | Qt::Key_R),
        [&state] { state.cycleRepeatMode(); });
    playback->addSeparator();
    addItem(playback, QStringLiteral("clearPlaylist"), QStringLiteral("Clear Playlist"),
        keys(Qt::ControlModifier | Qt::Key_Delete), [&state] { state.clearPlaylist(); }, queueKey);

    auto* artwork = new QMenu(QStringLiteral("&Artwork"));
    // The toggles read the current value when triggered and set its opposite; the item itself
    // holds no checked state that could drift from the AppState.
    addItem(artwork, kOnlineArtworkItem, QStringLiteral("Online Artwork: Off"), keys(ctrlShift | Qt::Key_A),
        [&state] { state.setFetchArtworkOnline(!state.fetchArtworkOnline()); });
    addItem(artwork, QStringLiteral("refreshArtwork"), QStringLiteral("Refresh Artwork for Current View"), {},
        [&state] { state.refreshArtworkForCurrentView(); });

    auto* audio = new QMenu(QStringLiteral("A&udio"));
    addWindowItem(audio, QStringLiteral("professionalSuite"), QStringLiteral("Professional Suite…"),
        keys(ctrlAlt | Qt::Key_U), Keys::professionalSuite);
    // Item names and window keys are separate: this item is found as "professionalAudio" but opens
    // the window keyed "advanced-audio". Renaming one does not rename the other.
    addWindowItem(audio, QStringLiteral("professionalAudio"), QStringLiteral("Professional Audio…"),
        keys(ctrlAlt | Qt::Key_Comma), Keys::advancedAudio);
    addWindowItem(audio, QStringLiteral("convertAudio"), QStringLiteral("Convert Audio…"), keys(ctrlAlt | Qt::Key_K),
        Keys::audioConverter);
    addWindowItem(audio, QStringLiteral("globalShortcuts"), QStringLiteral("Global Shortcuts…"), {},
        Keys::globalHotKeys);
    audio->addSeparator();
    addItem(audio, kGaplessItem, QStringLiteral("Gapless Assist: Off"), {},
        [&state] { state.setGaplessAssistEnabled(!state.gaplessAssistEnabled()); });
    addItem(audio, kReplayGainItem, QStringLiteral("ReplayGain: Off"), {},
        [&state] { state.setReplayGainEnabled(!state.replayGainEnabled()); });
    addItem(audio, kSoftTransitionsItem, QStringLiteral("Soft Transitions: Off"), {},
        [&state] { state.setSoftTransitionsEnabled(!state.softTransitionsEnabled()); });

    auto* window = new QMenu(QStringLiteral("&Window"));
    addWindowItem(window, QStringLiteral("miniPlayer"), QStringLiteral("Mini Player"), keys(ctrlShift | Qt::Key_M),
        Keys::miniPlayer);
    addWindowItem(window, QStringLiteral("quickController"), QStringLiteral("Quick Controller"),
        keys(ctrlShift | Qt::Key_Q), Keys::quickController);
    // This item opens its window through openAlbumArtWall() instead of addWindowItem(), so its
    // enabled state has to be set separately below.
    QAction* wall = addItem(window, QStringLiteral("albumArtWall"), QStringLiteral("Album Art Wall"),
        keys(ctrlAlt | Qt::Key_W), [this] { openAlbumArtWall(m_windows); });
    wall->setEnabled(canPresentUtilityWindow(Keys::albumArtWall));

    auto* help = new QMenu(QStringLiteral("&Help"));
    addWindowItem(help, QStringLiteral("help"), QStringLiteral("Vesk Help"), QKeySequence(QStringLiteral("Ctrl+?")),
        Keys::help);
    VeskPreferences& preferences = m_windows.preferences;
    // The link is built inside the handler, so it is taken from the preferences at each click and
    // not from their state when the menu was made.
    addItem(help, QStringLiteral("donate"), QStringLiteral("Donate with PayPal"), {}, [&preferences] {
        DonationLinks::openLink(DonationLinks::donationLink(preferences));
    });
    addItem(help, QStringLiteral("emailDonationLink"), QStringLiteral("Email PayPal Link"), {}, [&preferences] {
        DonationLinks::openLink(DonationLinks::donationMailLink(preferences));
    });
    help->addSeparator();
    addWindowItem(help, QStringLiteral("about"), QStringLiteral("About Vesk"), {}, Keys::about);

    // The order here is the order in the menu bar. action() searches this list, so no item can be
    // found by name before this line has run.
    m_menus = {file, library, playback, artwork, audio, window, help};
}

// Copies the snapshot into the items. Each name used here must belong to an item made in
// buildMenus(), because the lookup result is used unchecked; removing or renaming an item there
// means changing this method too.
void VeskAppCommands::applySnapshot()
{
    const VeskCommandState::Snapshot& snapshot = m_commandState.snapshot();
    action(kClearWatchedFoldersItem)->setEnabled(snapshot.hasWatchedFolders);
    action(kExportPlaylistItem)->setEnabled(snapshot.hasTracks);
    // Export follows hasTracks while these three follow hasPlayableTracks, so tracks of which none
    // is playable leave Export Playlist enabled and the transport disabled. After install() these
    // are the window's own actions.
    for (const QString& name : {kPlayPauseItem, kPreviousItem, kNextItem})
        action(name)->setEnabled(snapshot.hasPlayableTracks);
    action(kPreviewItem)->setText(
        snapshot.isPreviewing ? QStringLiteral("End Preview Playlist") : QStringLiteral("Preview Playlist…"));
    action(kShuffleItem)->setText(onOff(QStringLiteral("Shuffle"), snapshot.shuffleMode));
    // The snapshot supplies the whole mode text: a title of "Repeat Off" reads "Repeat: Repeat
    // Off".
    action(kRepeatItem)->setText(QStringLiteral("Repeat: ") + snapshot.repeatTitle);
    action(kOnlineArtworkItem)->setText(onOff(QStringLiteral("Online Artwork"), snapshot.fetchArtworkOnline));
    action(kGaplessItem)->setText(onOff(QStringLiteral("Gapless Assist"), snapshot.gaplessAssistEnabled));
    action(kReplayGainItem)->setText(onOff(QStringLiteral("ReplayGain"), snapshot.replayGainEnabled));
    action(kSoftTransitionsItem)->setText(onOff(QStringLiteral("Soft Transitions"), snapshot.softTransitionsEnabled));
}

void VeskAppCommands::quit()
{
    m_state.prepareForTermination();
    if (m_quit)
        m_quit();
    else
        QCoreApplication::quit();
}

void VeskAppCommands::playNextTrack(AppState& state)
{
    // Returning here, before the dequeue, leaves Up Next untouched when there are no tracks.
    if (state.tracks().isEmpty())
        return;
    // The queue's next track is asked for only when Up Next gives nothing. The tests are on the
    // optional and not on the number, so index 0, the first track, counts as found; if both are
    // empty, nothing is played.
    std::optional<qsizetype> index = state.dequeueUpNextIndex();
    if (!index)
        index = state.nextTrackIndex(true);
    if (index)
        state.playTrack(*index, true, true);
}

// Flips the mode first, so that the steps after it run with the new value: the shuffle queue is
// reset, then the upcoming track is prepared again, since the one prepared before may no longer be
// next. The save is requested last, after these changes.
void VeskAppCommands::toggleShuffle(AppState& state)
{
    state.setShuffleMode(!state.shuffleMode());
    state.resetShuffleQueue();
    state.refreshUpcomingTrackPreparation();
    state.schedulePlaybackStateSave(false);
}

void VeskAppCommands::clearWatchedFolders(AppState& state)
{
    state.clearWatchedFolders();
}

// Switches the playlist view to duplicates and clears the search, so that no earlier search text
// stays in force in that view. It changes what is shown and removes no tracks.
void VeskAppCommands::findDuplicates(AppState& state)
{
    state.setPlaylistViewMode(PlaylistViewMode::duplicates);
    state.clearPlaylistSearch();
}

} // namespace vesk

#include "moc_VeskAppCommands.cpp"
