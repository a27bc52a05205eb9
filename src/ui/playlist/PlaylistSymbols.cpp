/*
 * Draws small symbols as vector shapes on transparent pixmaps. One function prepares the pixmap
 * and a painter whose coordinates span the 16-unit box at any size, then hands that painter to the
 * helper for the symbol; the icon function repeats this for two pixel ratios. A helper sets the
 * pen or brush it needs before drawing, since the painter starts with defaults. Helpers that cut
 * shapes out put the composition mode back afterwards.
 */
#include "ui/playlist/PlaylistSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vesk {

namespace {

// Each symbol is drawn in a 16 × 16 box, scaled to the pixmap.
constexpr qreal kBox = 16.0;

void drawMusicNote(QPainter& p, const QColor& colour, QPointF offset = {}, qreal scale = 1.0)
{
    // Keeps the move, scale, pen and brush from leaking into a caller that draws the note as part
    // of a larger symbol.
    p.save();
    // Moving before scaling keeps the offset in box units: with offset (6.5, 5.5) and scale 0.62,
    // the head's centre (5.2, 12.2) lands near (9.7, 13.1).
    p.translate(offset);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The tilt is for the head alone; the stem and flag are drawn after the inner restore.
    p.save();
    p.translate(5.2, 12.2);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), 3.0, 2.2);
    p.restore();
    p.drawRect(QRectF(7.0, 2.0, 1.5, 10.2));
    QPainterPath flag;
    flag.moveTo(8.5, 2.0);
    flag.cubicTo(9.5, 4.5, 13.0, 4.8, 12.2, 8.6);
    flag.cubicTo(11.8, 6.6, 10.2, 6.0, 8.5, 5.8);
    flag.closeSubpath();
    p.drawPath(flag);
    p.restore();
}

void drawWaveform(QPainter& p, const QColor& colour)
{
    // Bars are centred on y = 8. The tallest, 14, runs from 1 to 15, and its round caps add 0.8 at
    // each end, which still fits the box.
    const qreal heights[] = {5.0, 10.0, 14.0, 8.0, 11.0, 4.0};
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        const qreal x = 2.5 + i * 2.2;
        const qreal half = heights[i] / 2.0;
        p.drawLine(QPointF(x, 8.0 - half), QPointF(x, 8.0 + half));
    }
}

void drawWarning(QPainter& p, const QColor& colour)
{
    QPainterPath triangle;
    triangle.moveTo(8.0, 1.2);
    triangle.lineTo(15.2, 14.4);
    triangle.lineTo(0.8, 14.4);
    triangle.closeSubpath();
    p.setPen(QPen(colour, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPath(triangle);
    // The exclamation mark is cut out of the filled triangle.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    // Clear mode erases whatever the shape covers, so the colour here does not show.
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(7.15, 5.0, 1.7, 5.2), 0.8, 0.8);
    p.drawEllipse(QPointF(8.0, 12.0), 1.0, 1.0);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawMusicNoteList(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1.5, 3.0), QPointF(10.0, 3.0));
    p.drawLine(QPointF(1.5, 7.0), QPointF(10.0, 7.0));
    // Shorter than the lines above to leave room for the small note at the lower right.
    p.drawLine(QPointF(1.5, 11.0), QPointF(6.0, 11.0));
    drawMusicNote(p, colour, QPointF(6.5, 5.5), 0.62);
}

void drawViewModes(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8.0, 8.0), 6.8, 6.8);
    p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 5.8), QPointF(11.5, 5.8));
    p.drawLine(QPointF(5.8, 8.3), QPointF(10.2, 8.3));
    p.drawLine(QPointF(7.0, 10.8), QPointF(9.0, 10.8));
}

void drawMagnifier(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.8, 6.8), 4.6, 4.6);
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.2, 14.2));
}

void drawClearField(QPainter& p, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(8.0, 8.0), 7.0, 7.0);
    // The cross is erased from the disc, so the background shows through it.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.4, 5.4), QPointF(10.6, 10.6));
    p.drawLine(QPointF(10.6, 5.4), QPointF(5.4, 10.6));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawChevronDown(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath would fill even an open path with a brush, turning the chevron into a triangle.
    p.setBrush(Qt::NoBrush);
    QPainterPath chevron;
    chevron.moveTo(3.0, 6.0);
    chevron.lineTo(8.0, 11.0);
    chevron.lineTo(13.0, 6.0);
    p.drawPath(chevron);
}

} // namespace

QPixmap playlistSymbolPixmap(PlaylistSymbol symbol, const QColor& colour, int size, qreal ratio)
{
    // Rounds up so that fractional ratios lose no edge: 15 at 1.25 is 18.75, giving 19 pixels. The
    // minimum of 1 avoids a null pixmap, which cannot be painted on.
    const int pixels = std::max(1, int(std::ceil(size * ratio)));
    QPixmap pixmap(pixels, pixels);
    // From here the painter works in logical units, which is why the scale below uses size and not
    // pixels: size 24 gives 1.5 for each box unit.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kBox, size / kBox);
    switch (symbol) {
    case PlaylistSymbol::musicNote: drawMusicNote(p, colour); break;
    case PlaylistSymbol::waveform: drawWaveform(p, colour); break;
    case PlaylistSymbol::warning: drawWarning(p, colour); break;
    case PlaylistSymbol::musicNoteList: drawMusicNoteList(p, colour); break;
    case PlaylistSymbol::viewModes: drawViewModes(p, colour); break;
    case PlaylistSymbol::magnifier: drawMagnifier(p, colour); break;
    case PlaylistSymbol::clearField: drawClearField(p, colour); break;
    case PlaylistSymbol::chevronDown: drawChevronDown(p, colour); break;
    }
    return pixmap;
}

QIcon playlistSymbolIcon(PlaylistSymbol symbol, const QColor& colour, int size)
{
    QIcon icon;
    // Lets the icon serve normal and high-density screens: size 16 yields pixmaps of 16 and 32
    // pixels.
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(playlistSymbolPixmap(symbol, colour, size, ratio));
    return icon;
}

} // namespace vesk
