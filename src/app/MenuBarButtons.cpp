/*
 * Shows previous, play/pause and next as three system tray icons that mirror and control the
 * application state. State signals lead to update(), which derives a look from the current title,
 * the playing state and whether anything is playable, and applyLook() puts it on the icons. Clicks
 * go the other way, straight to the state, and the icons change only once the state reports back.
 * Without a system tray no icons are made, but the look is still tracked. After shutdown() the
 * state pointer is null and the handlers do nothing.
 */
#include "app/MenuBarButtons.h"

#include "state/appstate/AppState.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSystemTrayIcon>

namespace vesk {

std::optional<QString> MenuBarButtons::currentTitle(const QList<Track>& tracks, std::optional<qsizetype> currentIndex)
{
    // The index is checked against this list, so one that does not match it gives no title instead
    // of an invalid access.
    if (!currentIndex || *currentIndex < 0 || *currentIndex >= tracks.size())
        return std::nullopt;
    const QString& title = tracks[*currentIndex].title;
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

// Depends on its arguments alone. While playing a track titled "Song" the text is "Pause Song";
// without a title it is the general play/pause text.
MenuBarButtonsLook MenuBarButtons::look(bool isPlaying, bool hasPlayableTracks, const std::optional<QString>& title)
{
    MenuBarButtonsLook look;
    look.enabled = hasPlayableTracks;
    look.playPauseSymbol = isPlaying ? PlayerSymbol::pause : PlayerSymbol::play;
    if (title)
        look.playPauseText = (isPlaying ? QStringLiteral("Pause ") : QStringLiteral("Play ")) + *title;
    else
        look.playPauseText = kPlayPauseText;
    return look;
}

MenuBarButtons::MenuBarButtons(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(&state)
{
    // Left to right: previous, play/pause, next.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_previous = makeButton(PlayerSymbol::previous, kPreviousText, &MenuBarButtons::previousPressed);
        // The pause symbol is provisional; applyLook() below sets the one that fits the state.
        m_playPause = makeButton(PlayerSymbol::pause, kPlayPauseText, &MenuBarButtons::playPausePressed);
        m_next = makeButton(PlayerSymbol::next, kNextText, &MenuBarButtons::nextPressed);
    }
    connect(&state, &AppState::isPlayingChanged, this, [this] { update(true); });
    connect(&state, &AppState::hasPlayableTracksChanged, this, [this] { update(false); });
    connect(&state, &AppState::tracksChanged, this, [this] { update(false); });
    connect(&state, &AppState::currentIndexChanged, this, [this] { update(false); });
    // The title and look are stored before the icons are shown, so they first appear in the right
    // state, and update() has values to compare with.
    m_title = currentTitle(state.tracks(), state.currentIndex());
    m_look = look(state.isPlaying(), state.hasPlayableTracks(), m_title);
    applyLook();
    for (QSystemTrayIcon* icon : trayIcons())
        icon->show();
}

MenuBarButtons::~MenuBarButtons()
{
    shutdown();
}

QIcon MenuBarButtons::trayIcon(PlayerSymbol symbol, bool enabled)
{
    // Gives each symbol two neighbouring keys: a symbol of value 2 uses 4 when disabled and 5 when
    // enabled. The palette is read only when a key is first drawn; later calls reuse that icon.
    const int key = int(symbol) * 2 + (enabled ? 1 : 0);
    auto it = m_icons.find(key);
    if (it == m_icons.end()) {
        const QPalette palette = QGuiApplication::palette();
        const QColor color = palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        it = m_icons.insert(key, playerSymbolIcon(symbol, color, color));
    }
    return *it;
}

QSystemTrayIcon* MenuBarButtons::makeButton(PlayerSymbol symbol, const QString& text,
    void (MenuBarButtons::*action)())
{
    auto* icon = new QSystemTrayIcon(trayIcon(symbol, true), this);
    icon->setToolTip(text);
    // m_look is read at the time of the click, so a button follows the latest state without being
    // connected again.
    connect(icon, &QSystemTrayIcon::activated, this, [this, action](QSystemTrayIcon::ActivationReason reason) {
        // A plain left click only, and never while the buttons are disabled.
        if (reason == QSystemTrayIcon::Trigger && m_look.enabled)
            (this->*action)();
    });
    return icon;
}

QList<QSystemTrayIcon*> MenuBarButtons::trayIcons() const
{
    QList<QSystemTrayIcon*> icons;
    // Null entries are skipped, so the list is empty without a tray and after shutdown.
    for (QSystemTrayIcon* icon : {m_previous, m_playPause, m_next}) {
        if (icon)
            icons.append(icon);
    }
    return icons;
}

void MenuBarButtons::update(bool playingChanged)
{
    if (!m_state)
        return;
    const std::optional<QString> title = currentTitle(m_state->tracks(), m_state->currentIndex());
    // Compared with m_look.enabled, which holds the availability last applied.
    const bool playable = m_state->hasPlayableTracks();
    // Queue changes that leave the title and availability alone change
    // nothing; every playing-state report updates.
    if (!playingChanged && title == m_title && playable == m_look.enabled)
        return;
    m_title = title;
    m_look = look(m_state->isPlaying(), playable, title);
    applyLook();
}

void MenuBarButtons::applyLook()
{
    // One check covers all three, since they are created together or not at all.
    if (m_previous) {
        m_previous->setIcon(trayIcon(PlayerSymbol::previous, m_look.enabled));
        m_next->setIcon(trayIcon(PlayerSymbol::next, m_look.enabled));
        m_playPause->setIcon(trayIcon(m_look.playPauseSymbol, m_look.enabled));
        m_playPause->setToolTip(m_look.playPauseText);
    }
}

void MenuBarButtons::previousPressed()
{
    if (m_state)
        m_state->playPrevious();
}

// Does not touch the icon: the new symbol arrives through isPlayingChanged.
void MenuBarButtons::playPausePressed()
{
    if (m_state)
        m_state->togglePlayPause();
}

void MenuBarButtons::nextPressed()
{
    // Up Next first, then the queue, wrapping past the end.
    if (m_state)
        m_state->playNext();
}

// May be called early and again from the destructor; the flag makes the second call do nothing.
void MenuBarButtons::shutdown()
{
    if (m_didShutdown)
        return;
    m_didShutdown = true;
    // Disconnected before the icons go, so no state change can reach update() during the teardown.
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = nullptr;
    // Goes through the addresses of the members so that each can be set to null, which applyLook()
    // and trayIcons() check for.
    for (QSystemTrayIcon** icon : {&m_previous, &m_playPause, &m_next}) {
        if (*icon) {
            (*icon)->hide();
            // Deleting an icon also removes it from this object's children, so QObject does not
            // delete it a second time.
            delete *icon;
            *icon = nullptr;
        }
    }
}

} // namespace vesk

#include "moc_MenuBarButtons.cpp"
