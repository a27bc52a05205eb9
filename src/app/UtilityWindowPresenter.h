#pragma once

#include "ui/common/UtilityWindowOpener.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace vesk {

struct WindowContext;

// Utility windows: every window of the program other than the main window,
// one per fixed key. Asking for a key whose window is open brings that
// window to the front and changes nothing else; a window is forgotten when
// it closes, so the next request builds it anew with fresh content.
// Main thread only.

// Opens the window `key` with the content `makeContent` builds (called only
// when the window is not open), sized to fit the screen and centred on it.
void presentUtilityWindow(const QString& key, const QString& title, const std::function<QWidget*()>& makeContent,
    int width, int height);
// Opens the window of the table entry `key` with its title, size and content
// built from `context`. Answers false, opening nothing, for a key without
// content.
bool presentUtilityWindow(const WindowContext& context, const QString& key);
// Whether the table entry `key` has content, so that it can be opened.
bool canPresentUtilityWindow(const QString& key);
// Closes the window registered under `key`, if any.
void closeUtilityWindow(const QString& key);
// Closes every utility window and forgets them all.
void closeAllUtilityWindows();
// The album art wall.
bool openAlbumArtWall(const WindowContext& context);

// The presenter's operations for a window's content, which cannot reach
// the presenter itself.
UtilityWindowOpener utilityWindowOpener(const WindowContext& context);

// The open window under `key`, or null; the keys of the open windows.
QWidget* utilityWindow(const QString& key);
QStringList openUtilityWindowKeys();

// The size a window of `requested` size gets on a screen whose usable area
// is `visibleArea`: each direction is limited to the area less a 48-pixel
// margin, unless that leaves nothing in either direction; without a screen
// the requested size stands.
QSize fittedUtilityWindowSize(QSize requested, std::optional<QRect> visibleArea);

} // namespace vesk
