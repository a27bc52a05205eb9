#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace vesk {

// The player's small symbols (transport buttons, tray buttons, panels), drawn in one
// colour so they follow the palette (no icon theme is needed).
enum class PlayerSymbol {
    waveformCircle,
    // The library window's symbols.
    musicNoteList,
    clock,
    chartBar,
    starFill,
    folder,
    folderFill,
    headphones,
    stopFill,
    arrowDownToTray,
    arrowUpFromTray,
    listPlus,
    listBullet,
    musicNote,
    play,
    pause,
    previous,
    next,
    heart,
    envelope,
    arrowClockwise,
    // The professional suite's tabs and status marks (SuiteSymbolShapes.cpp).
    checklist,
    tag,
    waveformPathECG,
    docTextMagnifyingGlass,
    externalDrive,
    waveform,
    waveformMagnifyingGlass,
    docText,
    checkmarkCircle,
    checkmarkCircleFill,
    exclamationTriangleFill,
    xmarkOctagonFill,
    slashCircleFill,
    // The quick controller's and the album art wall's symbols (ControllerSymbolShapes.cpp).
    pin,
    pinFill,
    speakerFill,
    hifiSpeaker,
    squareGrid2x2,
    // The radio window's symbols (RadioSymbolShapes.cpp).
    starOutline,
    starFilled,
    plusSign,
    trayArrowDown,
    waveformBars,
    streamReachable,
    streamFailed,
    antennaSlash,
    radio,
    // The podcasts window's symbols.
    driveCheck,
    micCircle,
    circle,
    arrowDownCircleFill,
    // The library window's playlist symbols (LibrarySymbolShapes.cpp).
    gearshape2,
    minusSign,
    pencil,
    textBadgePlus,
    saveQueue,
    folderBadgePlus,
    opticalDisc,
    minusCircle,
};

// The symbol drawn `sizePx` square (device-independent pixels) in `color`.
QPixmap playerSymbolPixmap(PlayerSymbol symbol, const QColor& color, int sizePx, qreal devicePixelRatio = 1.0);
// An icon of the symbol with normal and disabled looks.
QIcon playerSymbolIcon(PlayerSymbol symbol, const QColor& color, const QColor& disabledColor);

} // namespace vesk

class QPainter;
class QRectF;
class QWidget;

namespace vesk {

// Draws the symbol into `rect` (kept square, centred) in `color`.
void paintPlayerSymbol(QPainter& painter, PlayerSymbol symbol, const QRectF& rect, const QColor& color);

} // namespace vesk
