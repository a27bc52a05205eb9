#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace vesk {

// The small symbols of the shell's panels and tray buttons, drawn in one
// colour so they follow the palette (no icon theme is needed).
enum class ShellSymbol {
    waveformCircle,
    musicNote,
    play,
    pause,
    previous,
    next,
    heart,
    envelope,
};

// The symbol drawn `sizePx` square (device-independent pixels) in `color`.
QPixmap shellSymbolPixmap(ShellSymbol symbol, const QColor& color, int sizePx, qreal devicePixelRatio = 1.0);
// An icon of the symbol with normal and disabled looks.
QIcon shellSymbolIcon(ShellSymbol symbol, const QColor& color, const QColor& disabledColor);

} // namespace vesk

class QPainter;
class QRectF;
class QWidget;

namespace vesk {

// Draws the symbol into `rect` (kept square, centred) in `color`.
void paintShellSymbol(QPainter& painter, ShellSymbol symbol, const QRectF& rect, const QColor& color);

} // namespace vesk
