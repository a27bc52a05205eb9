#pragma once

#include "ui/common/PlayerSymbols.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QSystemTrayIcon;

namespace vesk {

class AppState;
struct Track;

// What the three tray buttons show for a state of the queue.
struct MenuBarButtonsLook {
    bool enabled = false;
    PlayerSymbol playPauseSymbol = PlayerSymbol::play;
    // The play/pause button's tooltip: "Pause <title>", "Play <title>" or
    // "Play / Pause" without a current title.
    QString playPauseText;
    friend bool operator==(const MenuBarButtonsLook&, const MenuBarButtonsLook&) = default;
};

// Three system-tray buttons (previous, play/pause, next) that drive the
// AppState for as long as the program runs. They are enabled only while the
// queue holds a playable track; the play/pause button shows play or pause
// and names the current track. Where the desktop has no system tray they
// are simply absent. Main thread only; the state is held weakly.
class MenuBarButtons : public QObject {
    Q_OBJECT
public:
    inline static const QString kPreviousText = QStringLiteral("Previous track");
    inline static const QString kPlayPauseText = QStringLiteral("Play / Pause");
    inline static const QString kNextText = QStringLiteral("Next track");

    // The current track's title when the index lies in the queue and the
    // title is not empty.
    static std::optional<QString> currentTitle(const QList<Track>& tracks, std::optional<qsizetype> currentIndex);
    static MenuBarButtonsLook look(bool isPlaying, bool hasPlayableTracks, const std::optional<QString>& title);

    explicit MenuBarButtons(AppState& state, QObject* parent = nullptr);
    ~MenuBarButtons() override;

    // Removes the buttons and lets go of the state; once only.
    void shutdown();

    // The buttons in the tray (none where there is no tray).
    QList<QSystemTrayIcon*> trayIcons() const;
    const MenuBarButtonsLook& currentLook() const { return m_look; }

    // The buttons' actions; each does nothing once the state is gone.
    void previousPressed();
    void playPausePressed();
    void nextPressed();

private:
    void update(bool playingChanged);
    void applyLook();
    QSystemTrayIcon* makeButton(PlayerSymbol symbol, const QString& text, void (MenuBarButtons::*action)());
    // The icon of `symbol` in the enabled or disabled look, made once.
    QIcon trayIcon(PlayerSymbol symbol, bool enabled);

    QPointer<AppState> m_state;
    QSystemTrayIcon* m_previous = nullptr;
    QSystemTrayIcon* m_playPause = nullptr;
    QSystemTrayIcon* m_next = nullptr;
    MenuBarButtonsLook m_look;
    std::optional<QString> m_title;
    bool m_didShutdown = false;
    // By symbol and look; every state change sets the three icons again.
    QHash<int, QIcon> m_icons;
};

} // namespace vesk
