/*
 * Turns a window's normal frame into preference text and back, and fits frames to the screens now
 * attached. Saving starts from a snapshot, which has to meet its minimum size and touch a screen
 * before its text is written. Restoring parses that text, moves and resizes the result to one
 * screen, and falls back to the window's own geometry when nothing usable comes out. No state is
 * kept here: the screens are queried again on each call, so a frame saved on a monitor that has
 * since gone is still placed where it can be seen.
 */
#include "app/MainWindowFrameStore.h"

#include "platform/VeskPreferences.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::MainWindowFrameStore {

namespace {

bool intersectsAnyScreen(const QRect& frame)
{
    // With no screens the answer is false, so nothing is saved or snapshotted then.
    const QList<QRect> screens = availableScreenAreas();
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& area) { return area.intersects(frame); });
}

qint64 overlapArea(const QRect& a, const QRect& b)
{
    const QRect overlap = a.intersected(b);
    // The product is taken in 64 bits because the area of two large rectangles can exceed an int.
    return overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
}

} // namespace

QString rectString(const QRect& frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

QRect rectFromString(const QString& text)
{
    // Picks out numbers and ignores the punctuation between them, so "{{10, 20}, {800, 600}}"
    // gives 10, 20, 800, 600. Anything after the fourth number is not read.
    static const QRegularExpression number(QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    double values[4] = {0, 0, 0, 0};
    int count = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && count < 4;) {
        bool ok = false;
        const double value = it.next().captured().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return {};
        values[count++] = value;
    }
    if (count < 4)
        return {};
    // Half the int range keeps the later sums x + width and y + height from overflowing.
    constexpr double kLimit = double(std::numeric_limits<int>::max() / 2);
    for (double value : values) {
        if (std::fabs(value) > kLimit)
            return {};
    }
    return QRect(int(std::lround(values[0])), int(std::lround(values[1])), int(std::lround(values[2])),
        int(std::lround(values[3])));
}

bool isUsableFrame(const QRect& frame, const QSize& minimumSize)
{
    return !frame.isEmpty() && frame.width() >= minimumSize.width() && frame.height() >= minimumSize.height();
}

QRect fitFrameToScreens(const QRect& frame, const QSize& minimumSize, const QList<QRect>& screens,
    qsizetype primaryIndex)
{
    if (screens.isEmpty())
        return frame;
    // A score must exceed 0 to be chosen, so -1 survives when the frame touches no screen; the
    // strict comparison below keeps the earlier screen on a tie.
    qsizetype chosen = -1;
    qint64 bestScore = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const qint64 score = overlapArea(screens[i], frame);
        if (score > bestScore) {
            bestScore = score;
            chosen = i;
        }
    }
    if (chosen < 0)
        chosen = primaryIndex >= 0 && primaryIndex < screens.size() ? primaryIndex : 0;
    const QRect& area = screens[chosen];

    // The outer min comes last so that the size can never exceed the area; the moves below rely on
    // that to find a position that fits.
    const int width = std::min(area.width(), std::max(frame.width(), minimumSize.width()));
    const int height = std::min(area.height(), std::max(frame.height(), minimumSize.height()));
    int x = frame.x();
    // Edges are computed as origin plus size because QRect::right() is one less. For an area of
    // 1920 x 1040 at the origin, a frame of 800 x 600 at (1800, 900) moves to (1120, 440).
    if (x + width > area.x() + area.width())
        x = area.x() + area.width() - width;
    x = std::max(x, area.x());
    int y = frame.y();
    if (y + height > area.y() + area.height())
        y = area.y() + area.height() - height;
    y = std::max(y, area.y());
    return QRect(x, y, width, height);
}

QList<QRect> availableScreenAreas(qsizetype* primaryIndex)
{
    QList<QRect> areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primaryIndex)
        *primaryIndex = -1;
    for (QScreen* screen : screens) {
        // Read before the append, so the current size is the index this screen is about to take.
        if (primaryIndex && screen == primary)
            *primaryIndex = areas.size();
        areas.append(screen->availableGeometry());
    }
    return areas;
}

QRect clampToScreens(const QRect& frame, const QSize& minimumSize)
{
    qsizetype primary = -1;
    const QList<QRect> areas = availableScreenAreas(&primary);
    return fitFrameToScreens(frame, minimumSize, areas, primary);
}

std::optional<QRect> loadSavedFrame(const VeskPreferences& preferences)
{
    const std::optional<QString> text = preferences.stringValue(kFrameKey);
    if (!text)
        return std::nullopt;
    // Missing text and text that does not parse end the same way for the caller. The minimum size
    // is not checked here, since fitting can still enlarge the frame.
    const QRect frame = rectFromString(*text);
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

bool saveFrame(VeskPreferences& preferences, const NormalFrameSnapshot& snapshot)
{
    if (!isUsableFrame(snapshot.frame, snapshot.minimumFrameSize) || !intersectsAnyScreen(snapshot.frame))
        return false;
    const QString text = rectString(snapshot.frame);
    // Unchanged text is not written again, yet the call still answers true.
    if (preferences.stringValue(kFrameKey) != text)
        preferences.setString(kFrameKey, text);
    return true;
}

bool restoreFrame(QWidget& window, const QSize& minimumContentSize, const VeskPreferences& preferences)
{
    // Read before the window is touched, so it holds the frame the window came with.
    const QRect fallback = window.geometry();
    if (const std::optional<QRect> saved = loadSavedFrame(preferences)) {
        const QRect fitted = clampToScreens(*saved, minimumContentSize);
        // Fitting lets the screen win over the minimum, so on a screen smaller than the minimum
        // the saved frame is dropped and the fallback is used.
        if (isUsableFrame(fitted, minimumContentSize)) {
            window.setGeometry(fitted);
            return true;
        }
    }
    // No earlier frame store exists on this platform to migrate from.
    if (isUsableFrame(fallback, minimumContentSize))
        window.setGeometry(clampToScreens(fallback, minimumContentSize));
    else
        window.resize(minimumContentSize);
    return false;
}

std::optional<NormalFrameSnapshot> normalFrameSnapshot(const QWidget& window)
{
    if (window.isFullScreen())
        return std::nullopt;
    // While maximized, geometry() is the maximized rectangle; normalGeometry() is the one to
    // return to.
    const QRect frame = window.isMaximized() ? window.normalGeometry() : window.geometry();
    const NormalFrameSnapshot snapshot{frame, window.minimumSize()};
    if (!isUsableFrame(frame, snapshot.minimumFrameSize) || !intersectsAnyScreen(frame))
        return std::nullopt;
    return snapshot;
}

} // namespace vesk::MainWindowFrameStore
