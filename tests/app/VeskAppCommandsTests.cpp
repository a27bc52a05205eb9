/*
 * Drives the program's menu through its actions and keys and checks the effect on the player
 * state, the utility windows and the quit callback. Triggering an action changes the state in the
 * same turn, but titles and enabled flags catch up on a later turn of the event loop, so tests
 * drain events before reading those. Most tests need no main window; the key tests install the
 * commands in a real one, because shortcuts depend on which window is active. Quitting only raises
 * a counter, so a test can go on after it.
 */
#include "app/VeskAppCommands.h"

#include "app/AppDelegate.h"
#include "app/UtilityWindowPresenter.h"
#include "app/VeskCommandState.h"
#include "state/queue/TrackRelinking.h"

#include "support/TestSupport.h"
#include "ui/panels/FilePanel.h"
#include "ui/main/MainWindow.h"
#include "ui/conversion/AudioConversionView.h"
#include "ui/conversion/LibraryCollectionExportView.h"

#include "AppWindowsSupport.h"
#include "state/AppStateTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::StateHarness;

// Stands in for a later turn of the event loop. The second pass delivers work that was posted
// while the first one ran.
void drainEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The order of the members matters: commandState and windows are built from h, and commands from
// windows.context and commandState, so each must be declared after what it uses. Destruction runs
// the other way round, which takes the commands down before the state they act on. The commands
// get no main window here; tests that need one install them into it.
class MainMenu : public ::testing::Test {
protected:
    StateHarness h;
    VeskCommandState commandState{*h.state};
    int quits = 0;
    test::AppWindows windows{h};
    // The last argument replaces quitting the program, so tests can count requests to quit.
    VeskAppCommands commands{windows.context, commandState, nullptr, [this] { ++quits; }};
    UtilityWindowPresenter& presenter = windows.context.utilityWindows;

    QAction* item(const char* name)
    {
        // Actions are looked up by name; a misspelt name is reported here together with the name.
        QAction* found = commands.action(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(MainMenu, EnabledItemsFollowTheQueueOnALaterTurn)
{
    struct Case {
        const char* queue;
        bool transport;
    };
    // Entries with a trailing "-" do not count as playable: two of them leave the transport items
    // disabled, while a single entry without it is enough to enable them.
    for (const Case& c : {Case{"", false}, Case{"a- b-", false}, Case{"a b-", true}}) {
        SCOPED_TRACE(c.queue);
        h.state->replaceQueue(h.makeQueue(QString::fromLatin1(c.queue)), std::nullopt);
        drainEvents();
        for (const char* name : {"playPause", "previousTrack", "nextTrack"})
            EXPECT_EQ(item(name)->isEnabled(), c.transport) << name;
    }
}

TEST_F(MainMenu, ToggleTitlesFollowTheirValues)
{
    QStringList repeatTitles;
    for (int press = 0; press < 3; ++press) {
        item("repeat")->trigger();
        if (press == 0) {
            // The state has already moved on, but the title still shows the old mode until events
            // are drained.
            EXPECT_EQ(item("repeat")->text(), QStringLiteral("Repeat: Repeat Off")) << "changed in the same turn";
        }
        drainEvents();
        repeatTitles.append(item("repeat")->text());
    }
    // Starting from off, three presses go through all, one and back to off.
    EXPECT_EQ(repeatTitles, (QStringList{QStringLiteral("Repeat: Repeat All"), QStringLiteral("Repeat: Repeat One"),
                                QStringLiteral("Repeat: Repeat Off")}));

    struct Toggle {
        const char* name;
        const char* label;
        std::function<bool()> value;
    };
    for (const Toggle& t : {Toggle{"shuffle", "Shuffle", [&] { return h.state->shuffleMode(); }},
             Toggle{"onlineArtwork", "Online Artwork", [&] { return h.state->fetchArtworkOnline(); }},
             Toggle{"gaplessAssist", "Gapless Assist", [&] { return h.state->gaplessAssistEnabled(); }},
             Toggle{"replayGain", "ReplayGain", [&] { return h.state->replayGainEnabled(); }},
             Toggle{"softTransitions", "Soft Transitions", [&] { return h.state->softTransitionsEnabled(); }}}) {
        SCOPED_TRACE(t.name);
        // Reading the value first makes the check independent of each setting's default: the title
        // must show the opposite of what was found.
        const bool before = t.value();
        item(t.name)->trigger();
        drainEvents();
        EXPECT_EQ(t.value(), !before);
        EXPECT_EQ(item(t.name)->text(),
            QString::fromLatin1(t.label) + (before ? QStringLiteral(": Off") : QStringLiteral(": On")));
    }
}

TEST_F(MainMenu, ClearWatchedFoldersDisablesItself)
{
    // With no watched folders there is nothing to clear, so the item starts out disabled.
    EXPECT_FALSE(item("clearWatchedFolders")->isEnabled());
    h.state->setWatchedFolderPaths({h.folder});
    drainEvents();
    ASSERT_TRUE(item("clearWatchedFolders")->isEnabled());
    item("clearWatchedFolders")->trigger();
    // The item's flag is refreshed on a later turn, also after a change that it made itself.
    drainEvents();
    EXPECT_TRUE(h.state->watchedFolderPaths().isEmpty());
    EXPECT_FALSE(item("clearWatchedFolders")->isEnabled());
}

TEST_F(MainMenu, LibraryInterchangeItemsAreOfferedAndExportPlaylistFollowsTheQueue)
{
    for (const char* name : {"importMusicLibraryXML", "exportMusicLibraryXML", "exportLibraryBackup"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    EXPECT_FALSE(item("exportPlaylist")->isEnabled());
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a-")), std::nullopt);
    drainEvents();
    // One "-" entry is enough here, although it would not enable the transport items: a playlist
    // can be exported without being playable.
    EXPECT_TRUE(item("exportPlaylist")->isEnabled());

    // An empty library is refused before any panel.
    item("exportLibraryBackup")->trigger();
    // The item stays enabled with an empty library; the refusal comes on triggering, as an error
    // message.
    EXPECT_EQ(h.state->errorMessage(), QStringLiteral("The Vesk library is empty."));
}

TEST_F(MainMenu, NextTrackOnTheLastTrackWrapsToTheFirst)
{
    // Index 2 is the last of three tracks, so the next one is index 0.
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a b c")), 2);
    drainEvents();
    item("nextTrack")->trigger();
    EXPECT_EQ(h.state->currentIndex(), std::optional<qsizetype>(0));
}

TEST_F(MainMenu, FindDuplicatesShowsTheDuplicatesViewWithoutASearch)
{
    // The search is filled in first so that its clearing can be seen.
    h.state->setPlaylistSearchInput(QStringLiteral("abc"));
    item("findDuplicates")->trigger();
    EXPECT_EQ(h.state->playlistViewMode(), PlaylistViewMode::duplicates);
    EXPECT_TRUE(h.state->playlistSearchInput().isEmpty());
}

TEST_F(MainMenu, ItemsWithoutAWindowOrOperationAreDisabledNotFaked)
{
    // Every window has its content now; the panels open.
    for (const char* name : {"libraryManager", "internetRadio", "podcasts", "professionalSuite", "convertAudio"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    for (const char* name : {"openAudio", "importPlaylist", "importMusicLibraryXML", "exportMusicLibraryXML"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    EXPECT_TRUE(item("quit")->isEnabled());
    for (const char* name : {"convertAudio", "exportPlaylistCollection"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
}

TEST_F(MainMenu, ConvertAudioAndExportPlaylistCollectionOpenTheirWindowsAndCloseCloses)
{
    EXPECT_EQ(item("convertAudio")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
    item("convertAudio")->trigger();
    item("exportPlaylistCollection")->trigger();
    QWidget* converter = presenter.window(QStringLiteral("audio-converter"));
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->windowTitle(), "Vesk Audio Converter");
    // Looking for the view class shows that the window holds its real content, not just the right
    // title.
    EXPECT_NE(converter->findChild<AudioConversionView*>(), nullptr);
    QWidget* collection = presenter.window(QStringLiteral("library-export"));
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->windowTitle(), "Vesk Playlist Collection Export");
    EXPECT_NE(collection->findChild<LibraryCollectionExportView*>(), nullptr);

    // Uses the windows' own Close buttons, not the presenter, so the buttons' connection to the
    // presenter is what gets tested.
    for (QWidget* window : {converter, collection}) {
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Close"))
                button->click();
        }
    }
    drainEvents();
    EXPECT_TRUE(presenter.openKeys().isEmpty());
}

TEST_F(MainMenu, InternetRadioOpensOneRadioWindow)
{
    ASSERT_TRUE(item("internetRadio")->isEnabled());
    EXPECT_EQ(item("internetRadio")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    item("internetRadio")->trigger();
    QPointer<QWidget> window = presenter.window(QStringLiteral("internet-radio"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vesk Internet Radio"));
    // A second trigger must bring back the same window, not build another.
    item("internetRadio")->trigger();
    EXPECT_EQ(presenter.window(QStringLiteral("internet-radio")), window.data());
    presenter.closeAll();
    drainEvents();
    // The guarded pointer turns null only when the widget is deleted, so this checks release and
    // not just hiding.
    EXPECT_FALSE(window);
}

TEST_F(MainMenu, LibraryManagerOpensOneLibraryWindow)
{
    ASSERT_TRUE(item("libraryManager")->isEnabled());
    item("libraryManager")->trigger();
    QPointer<QWidget> window = presenter.window(QStringLiteral("library-manager"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vesk Library"));
    // Triggering again keeps the one window and the one key.
    item("libraryManager")->trigger();
    EXPECT_EQ(presenter.window(QStringLiteral("library-manager")), window.data());
    EXPECT_EQ(presenter.openKeys(), QStringList{QStringLiteral("library-manager")});
    presenter.closeAll();
}

TEST_F(MainMenu, RelinkWithNothingMissingSaysSoWithoutAPanel)
{
    ASSERT_TRUE(item("watchMusicFolder")->isEnabled());
    ASSERT_TRUE(item("relinkMissingFiles")->isEnabled());
    item("relinkMissingFiles")->trigger();
    // Set in the same turn as the trigger, so no events need to be drained.
    EXPECT_EQ(h.state->errorMessage(), TrackRelinking::kRelinkNothingMissingMessage);
}

TEST_F(MainMenu, QuitThenExitPreparationEndsTheStateOnce)
{
    AppDelegate::Environment environment;
    environment.passive = true;
    AppDelegate delegate(environment);
    delegate.willFinishLaunching();
    delegate.attach(*h.state, h.player());
    // Drops the calls recorded while launching and attaching, so the count below covers only the
    // two ways of ending.
    h.services->calls.clear();

    item("quit")->trigger();
    EXPECT_EQ(quits, 1);
    // Choosing Quit prepares the state by itself. The delegate's preparation for exit then meets a
    // state that is already prepared; a second run would raise the count below to 2.
    EXPECT_TRUE(h.state->didPrepareForTermination());
    delegate.prepareForExit();
    // The state's preparation ran once: the radio store was saved once.
    EXPECT_EQ(h.services->count(QStringLiteral("save radio")), 1);
}

// Every key of the menu works in the real main window, whose transport
// buttons carry the Playback menu's keys too: Qt fires neither of two
// actions that share a key in one window.
TEST_F(MainMenu, EveryMenuKeyWorksInTheMainWindow)
{
    // Static because the message handler is a plain function pointer: its lambda cannot capture,
    // so it can reach only static data. Cleared on entry since it outlives a single run of the
    // test.
    static QStringList warnings;
    warnings.clear();
    // Qt reports a key shared by two actions as a warning containing "Ambiguous", so the messages
    // are collected and searched at the end.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings.append(message); });
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a b c")), std::nullopt);
    MainWindow window(*h.state, h.player(), h.library());
    commands.install(window);
    // Playing the queue's empty files fails; the alert that says so would
    // hold the window's keys, so it is dismissed as soon as it is raised.
    QObject::connect(h.state.get(), &AppState::errorMessageChanged, &window, [&] {
        // Clearing the message emits the same signal again; the check ends that second round.
        if (h.state->errorMessage())
            h.state->setErrorMessage(std::nullopt);
    });
    // Keys reach the menu's shortcuts only while this window is the active one, so the change is
    // awaited, not assumed.
    const auto activate = [&] {
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        return test::waitUntil([&] { return QApplication::activeWindow() == &window; });
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(activate());
    drainEvents();
    const auto press = [&](QKeyCombination key) { QTest::keyClick(&window, key.key(), key.keyboardModifiers()); };

    // The transport keys drive the queue.
    press(Qt::Key_Space);
    // Nothing was current, so Space begins with the first track; Ctrl+Right then moves to index 1
    // and Ctrl+Left back to 0.
    EXPECT_EQ(h.state->currentIndex(), std::optional<qsizetype>(0));
    press(Qt::ControlModifier | Qt::Key_Right);
    EXPECT_EQ(h.state->currentIndex(), std::optional<qsizetype>(1));
    press(Qt::ControlModifier | Qt::Key_Left);
    EXPECT_EQ(h.state->currentIndex(), std::optional<qsizetype>(0));

    // Every other key reaches its item; panels that would wait for a choice
    // are cancelled as they appear, windows closed again.
    QStringList panels;
    // A panel waits for its choice inside the key press, so code after press() could not dismiss
    // it. The timer still fires during that wait, every 20 milliseconds.
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<FilePanel*>(shown);
            if (panel && panel->isVisible()) {
                // The title is noted before rejecting, so that the count at the end shows which
                // panels appeared.
                panels.append(panel->windowTitle());
                panel->reject();
            }
        }
    });
    dismisser.start(20);
    QAction* quit = item("quit");
    for (QMenu* menu : commands.menus()) {
        for (QAction* entry : menu->actions()) {
            // Quit is kept for last because it prepares the state for its end, which would affect
            // the keys still to be tried.
            if (entry->shortcut().isEmpty() || !entry->isEnabled() || entry == quit)
                continue;
            SCOPED_TRACE(entry->text().toStdString());
            QSignalSpy triggered(entry, &QAction::triggered);
            // A shortcut can be a sequence of several combinations; the first one is sent.
            press(entry->shortcut()[0]);
            // Zero would mean that the key did not reach this item, for example because another
            // action in the window claims it too.
            EXPECT_EQ(triggered.size(), 1);
            presenter.closeAll();
            drainEvents();
            // The key may have opened a utility window that took the activation, so the main
            // window has to get it back before the next key.
            ASSERT_TRUE(activate());
        }
    }
    EXPECT_EQ(panels.size(), 3) << panels.join(QStringLiteral(", ")).toStdString();  // open, import, export
    EXPECT_TRUE(h.state->tracks().isEmpty()) << "Ctrl+Delete clears the playlist";
    press(Qt::ControlModifier | Qt::Key_Q);
    EXPECT_EQ(quits, 1);
    // Puts the earlier handler back before the messages are checked.
    qInstallMessageHandler(previous);
    for (const QString& warning : warnings)
        EXPECT_FALSE(warning.contains(QStringLiteral("Ambiguous"))) << warning.toStdString();
}

// The menu's window and setting keys work from every window of the program,
// as its menu would; the keys that act on the queue shown in the main window
// (Space, Ctrl+Left, Ctrl+Right, Ctrl+Delete) stay with the main window, so
// that they never reach past another window's own controls to the queue.
TEST_F(MainMenu, WindowKeysWorkFromAnotherWindowQueueKeysDoNot)
{
    h.state->replaceQueue(h.makeQueue(QStringLiteral("a b c")), std::nullopt);
    MainWindow window(*h.state, h.player(), h.library());
    commands.install(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    presenter.present(QStringLiteral("scratch"), QStringLiteral("Scratch"), [] { return new QPushButton("Button"); },
        300, 200);
    QWidget* other = presenter.window(QStringLiteral("scratch"));
    ASSERT_NE(other, nullptr);
    const auto activate = [&] {
        QApplication::setActiveWindow(other);
        return test::waitUntil([&] { return QApplication::activeWindow() == other; });
    };
    ASSERT_TRUE(activate());
    const auto press = [&](QKeyCombination key) {
        // Keys go to the widget with the focus, as real typing would; the window itself takes them
        // when nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : other;
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    };

    struct Case {
        const char* item;
        const char* window;
    };
    const Case cases[] = {
        {"internetRadio", "internet-radio"},
        {"convertAudio", "audio-converter"},
        {"help", "help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        press(item(c.item)->shortcut()[0]);
        EXPECT_NE(presenter.window(QString::fromLatin1(c.window)), nullptr);
        // Closed again so that each case starts with only the scratch window open and in front.
        presenter.close(QString::fromLatin1(c.window));
        drainEvents();
        ASSERT_TRUE(activate());
    }
    const bool shuffle = h.state->shuffleMode();
    press(item("shuffle")->shortcut()[0]);
    // Compared with the value from before, so the default setting does not matter.
    EXPECT_NE(h.state->shuffleMode(), shuffle);

    // The first element is spelt out as a QKeyCombination because a bare Qt::Key would give the
    // list two different types.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Space), Qt::ControlModifier | Qt::Key_Right,
             Qt::ControlModifier | Qt::Key_Delete})
        press(key);
    // Ctrl+Delete would have emptied the queue, and Space or Ctrl+Right would have made a track
    // current.
    EXPECT_EQ(h.state->tracks().size(), 3);
    EXPECT_EQ(h.state->currentIndex(), std::nullopt);
    // None of the keys so far may quit; this gives the next press a clean starting count.
    EXPECT_EQ(quits, 0);
    press(Qt::ControlModifier | Qt::Key_Q);
    EXPECT_EQ(quits, 1);
    presenter.closeAll();
    drainEvents();
}

// With the main window closed the program plays on in the background, and
// the menu's application-wide keys still work from each other window: Ctrl+Q
// quits through the menu's Quit, a setting key changes its setting.
TEST_F(MainMenu, WindowKeysWorkFromEveryWindowWhileTheMainWindowIsClosed)
{
    MainWindow window(*h.state, h.player(), h.library());
    commands.install(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window is closed but not destroyed, so the actions installed in it still exist.
    window.close();
    drainEvents();
    ASSERT_FALSE(window.isVisible());

    for (const QString& key : {QStringLiteral("library-manager"), QStringLiteral("podcasts"),
             QStringLiteral("mini-player"), QStringLiteral("about")}) {
        SCOPED_TRACE(key.toStdString());
        // Opens the window by its key with its real content, so the keys are tried against the
        // controls the program actually shows there.
        ASSERT_TRUE(presentUtilityWindow(windows.context, key));
        QWidget* other = presenter.window(key);
        ASSERT_NE(other, nullptr);
        QApplication::setActiveWindow(other);
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == other; }));
        const auto press = [&](QKeyCombination combination) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : other;
            QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        };
        // Each round flips the setting once more, so the value is read afresh instead of expecting
        // on or off.
        const bool shuffle = h.state->shuffleMode();
        press(item("shuffle")->shortcut()[0]);
        EXPECT_NE(h.state->shuffleMode(), shuffle);
        const int quitsBefore = quits;
        press(Qt::ControlModifier | Qt::Key_Q);
        // The callback only counts, so the remaining windows can be tried after the first Ctrl+Q.
        // From then on the rounds run on a state already prepared for termination, and the shuffle
        // key must still work there.
        EXPECT_EQ(quits, quitsBefore + 1);
        EXPECT_TRUE(h.state->didPrepareForTermination());
        presenter.close(key);
        drainEvents();
    }
}

TEST_F(MainMenu, RendersInAMainWindow)
{
    QMainWindow window;
    // Uses a menu bar made directly by the commands in a plain QMainWindow, so the program's own
    // main window plays no part.
    window.setMenuBar(commands.createMenuBar());
    window.resize(760, 480);
    window.show();
    drainEvents();
    QStringList titles;
    // The titles carry "&" to mark their mnemonic letters; these are removed so that only the
    // visible words are compared.
    for (QAction* menu : window.menuBar()->actions())
        titles.append(menu->text().remove(QLatin1Char('&')));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Library"), QStringLiteral("Playback"),
                          QStringLiteral("Artwork"), QStringLiteral("Audio"), QStringLiteral("Window"),
                          QStringLiteral("Help")}));
    EXPECT_GT(window.menuBar()->height(), 0);
    const QImage bar = window.menuBar()->grab().toImage();
    bool varied = false;
    // Walks along the middle row, where the titles lie, until a pixel differs from the leftmost
    // one; a bar drawn without text would show a single colour to the end.
    for (int x = 0; x < bar.width() && !varied; ++x)
        varied = bar.pixel(x, bar.height() / 2) != bar.pixel(0, bar.height() / 2);
    EXPECT_TRUE(varied) << "the menu bar rendered as one flat colour";
}

} // namespace
} // namespace vesk
