#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace vesk {

class VeskPreferences;

// Keeps the main window's normal frame (outside full screen) between runs
// and fits frames into the screens there are now. A frame here is the
// window's geometry in screen coordinates (its content area, as Qt sets and
// reports it), so a stored frame comes back exactly.
namespace MainWindowFrameStore {

// The preference holding the frame as "{{x, y}, {width, height}}".
inline const QString kFrameKey = QStringLiteral("com.quenmar.audio.main-window-frame.v1");

struct NormalFrameSnapshot {
    QRect frame;
    QSize minimumFrameSize;
    friend bool operator==(const NormalFrameSnapshot&, const NormalFrameSnapshot&) = default;
};

// The stored text of a frame, and the frame of a text: origin, then size;
// a text without four finite numbers gives an empty rectangle.
QString rectString(const QRect& frame);
QRect rectFromString(const QString& text);

// Each value is finite (always, for integers), the size is at least the
// minimum and the rectangle is not empty.
bool isUsableFrame(const QRect& frame, const QSize& minimumSize);

// Fits `frame` into one of `screens` (their available areas, in the
// system's order): the one it overlaps most (the earlier on a tie), else the
// primary one (`primaryIndex`), else the first; unchanged without screens.
// The size grows to the minimum and shrinks to the screen (the screen wins
// over the minimum), then the frame is moved inside it.
QRect fitFrameToScreens(const QRect& frame, const QSize& minimumSize, const QList<QRect>& screens,
    qsizetype primaryIndex);
// The same over the application's screens now.
QRect clampToScreens(const QRect& frame, const QSize& minimumSize);
// The available areas of the application's screens, and the primary one's
// index among them (-1 when there is none).
QList<QRect> availableScreenAreas(qsizetype* primaryIndex = nullptr);

// The saved frame when it is present, parses and is not empty.
std::optional<QRect> loadSavedFrame(const VeskPreferences& preferences);
// Stores the snapshot's frame when it is usable and lies at least partly on
// a screen; otherwise stores nothing. Answers whether it stored.
bool saveFrame(VeskPreferences& preferences, const NormalFrameSnapshot& snapshot);

// Places a window that is not shown yet: the saved frame, fitted, when it
// is usable (answers true); otherwise the window's own frame fitted to its
// screen when that is usable, or the minimum content size (answers false:
// the caller centres the window).
bool restoreFrame(QWidget& window, const QSize& minimumContentSize, const VeskPreferences& preferences);

// The window's normal frame and minimum size; none in full screen or when
// the frame is unusable or off every screen.
std::optional<NormalFrameSnapshot> normalFrameSnapshot(const QWidget& window);

} // namespace MainWindowFrameStore

} // namespace vesk
