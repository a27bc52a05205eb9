#pragma once

#include "ui/common/UtilityWindowOpener.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QWidget;

namespace vesk {

struct WindowContext;

// Utility windows: every window of the program other than the main window,
// one per fixed key. Asking for a key whose window is open brings that
// window to the front and changes nothing else; a window is forgotten when
// it closes, so the next request builds it anew with fresh content. The
// app model owns the one presenter of the program beside the windows'
// other objects; windows still open when it goes are deleted with it.
// Main thread only.
class UtilityWindowPresenter : public QObject {
public:
    UtilityWindowPresenter();
    ~UtilityWindowPresenter() override;
    UtilityWindowPresenter(const UtilityWindowPresenter&) = delete;
    UtilityWindowPresenter& operator=(const UtilityWindowPresenter&) = delete;

    // Opens the window `key` with the content `makeContent` builds (called
    // only when the window is not open), sized to fit the screen and centred
    // on it.
    void present(const QString& key, const QString& title, const std::function<QWidget*()>& makeContent, int width,
        int height);
    // Closes the window registered under `key`, if any.
    void close(const QString& key);
    // Closes every window and forgets them all.
    void closeAll();
    // Every window, open now or opened later, holds `action`. The menu's
    // application-wide keys (Quit among them) live in the main window, and
    // Qt fires such a key only while a widget holding its action is shown:
    // with the main window closed they would work in no window at all.
    void shareAction(QAction* action);

    // The open window under `key`, or null; the keys of the open windows.
    QWidget* window(const QString& key) const;
    QStringList openKeys() const;

private:
    QHash<QString, QPointer<QWidget>> m_windows;
    QList<QPointer<QAction>> m_sharedActions;
};

// Opens, in the context's presenter, the window of the table entry `key`
// with its title, size and content built from `context`. Answers false,
// opening nothing, for a key without content.
bool presentUtilityWindow(const WindowContext& context, const QString& key);
// Whether the table entry `key` has content, so that it can be opened.
bool canPresentUtilityWindow(const QString& key);
// The album art wall.
bool openAlbumArtWall(const WindowContext& context);

// The presenter's operations for a window's content, which cannot reach
// the presenter itself.
UtilityWindowOpener utilityWindowOpener(const WindowContext& context);

// The size a window of `requested` size gets on a screen whose usable area
// is `visibleArea`: each direction is limited to the area less a 48-pixel
// margin, unless that leaves nothing in either direction; without a screen
// the requested size stands.
QSize fittedUtilityWindowSize(QSize requested, std::optional<QRect> visibleArea);

} // namespace vesk
