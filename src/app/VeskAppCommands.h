#pragma once

#include "app/WindowContext.h"

#include <QKeySequence>
#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vesk {

class AppState;
class MainWindow;
class VeskCommandState;

// The main menu: File, Library, Playback, Artwork, Audio, Window and Help.
// Titles and enabled states come from the command state's snapshot only, so
// the menu is brought up to date only when one of its eleven values changes.
// Items whose operation or window does not exist in this build are shown
// disabled. Main thread only.
class VeskAppCommands : public QObject {
    Q_OBJECT
public:
    // `dialogParent` is the window the file panels belong to; `quit` ends the
    // program (none: QCoreApplication::quit()). The AppState's termination
    // preparation runs first either way. The Window and Help menus open
    // their windows over `windows`.
    VeskAppCommands(const WindowContext& windows, VeskCommandState& commandState, QWidget* dialogParent,
        std::function<void()> quit = {});
    ~VeskAppCommands() override;

    // A new menu bar holding the menus, for QMainWindow::setMenuBar (which
    // takes ownership). The menus keep working whichever bar shows them.
    QMenuBar* createMenuBar(QWidget* parent = nullptr);
    // Gives `window` a menu bar with the menus. Play / Pause, Previous Track
    // and Next Track become the window's own transport actions: one action
    // per key, since Qt fires neither of two actions that share a key in one
    // window.
    void install(MainWindow& window);

    // The item with this object name (e.g. "playPause", "repeat"); null
    // when there is none.
    QAction* action(const QString& objectName) const;
    const QList<QMenu*>& menus() const { return m_menus; }

    // Plays the next track: Up Next first, else the queue's next with
    // wrapping (past the end whatever the repeat mode).
    static void playNextTrack(AppState& state);
    static void toggleShuffle(AppState& state);
    static void clearWatchedFolders(AppState& state);
    static void findDuplicates(AppState& state);

private:
    // The menu lives in the main window, but its keys work from every
    // window of the program unless `context` keeps one to the main window:
    // the other windows hold the application-wide items too, so that their
    // keys work while the main window is closed.
    QAction* addItem(QMenu* menu, const QString& name, const QString& title, const QKeySequence& shortcut,
        std::function<void()> perform, Qt::ShortcutContext context = Qt::ApplicationShortcut);
    QAction* addWindowItem(QMenu* menu, const QString& name, const QString& title, const QKeySequence& shortcut,
        const QString& key);
    QAction* addUnavailableItem(QMenu* menu, const QString& name, const QString& title, const QKeySequence& shortcut = {});
    void buildMenus();
    void applySnapshot();
    void shareItem(const QString& objectName, QAction* shared);
    void quit();

    WindowContext m_windows;
    AppState& m_state;
    VeskCommandState& m_commandState;
    QWidget* m_dialogParent = nullptr;
    std::function<void()> m_quit;
    QList<QMenu*> m_menus;
};

} // namespace vesk
