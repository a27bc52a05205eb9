/*
 * Draws symbols as vector shapes, in coordinates that run from 0 to 100 on both axes.
 * drawSuiteSymbol() picks the shape; outlined symbols go through strokeOnly(), while filled ones
 * subtract their inner mark from a solid path, so the background shows through the gap. Each
 * helper sets the pen and brush it needs and does not restore them, so a shape drawn after another
 * has to set its own.
 */
#include "ui/common/SuiteSymbolShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>

namespace vesk {

namespace {

QPen strokePen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void strokeOnly(QPainter& p, const QColor& color, qreal width)
{
    p.setPen(strokePen(color, width));
    p.setBrush(Qt::NoBrush);
}

// Vertical bars of a waveform across `rect`.
void waveformBars(QPainter& p, const QRectF& rect, const QColor& color)
{
    const std::array<qreal, 7> heights{0.3, 0.6, 1.0, 0.7, 0.9, 0.5, 0.25};
    // Each bar takes the middle 60% of its step. Across a width of 88 the step is about 12.6, the
    // bar 7.5 and the gap between bars 5.
    const qreal step = rect.width() / qreal(heights.size());
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (size_t i = 0; i < heights.size(); ++i) {
        const qreal h = rect.height() * heights[i];
        // Bars are centred vertically and grow both ways; a corner radius of half the bar's width
        // makes their ends round.
        p.drawRoundedRect(QRectF(rect.left() + qreal(i) * step + step * 0.2, rect.center().y() - h / 2, step * 0.6, h),
            step * 0.3, step * 0.3);
    }
}

// A page with a folded corner and three lines of text.
void page(QPainter& p, const QColor& color)
{
    // The pen set here also draws the text lines below.
    strokeOnly(p, color, 7);
    p.drawPolygon(QPolygonF({QPointF(20, 8), QPointF(62, 8), QPointF(80, 26), QPointF(80, 92), QPointF(20, 92)}));
    for (const qreal y : {40.0, 56.0, 72.0})
        p.drawLine(QPointF(32, y), QPointF(56, y));
}

void magnifier(QPainter& p, const QColor& color, QPointF centre, qreal radius)
{
    strokeOnly(p, color, 7);
    p.drawEllipse(centre, radius, radius);
    // 0.7 is close to the cosine of 45 degrees, so the handle starts on the rim and runs down to
    // the right. For a centre of (64, 66) and radius 14 it ends at (85, 87).
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.5, radius * 1.5));
}

// A filled disc with `mark` cut out of it.
void discWithout(QPainter& p, const QColor& color, const QPainterPath& mark)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(4, 4, 92, 92));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // `mark` has to enclose an area: an open line has to pass through strokedPath() first to cut a
    // gap of visible width.
    p.drawPath(disc.subtracted(mark));
}

// Turns a line into the outline of its stroke, which can then be subtracted or united like any
// filled shape.
QPainterPath strokedPath(const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// Left open, so that it can be stroked as it is or widened by strokedPath().
QPainterPath tick()
{
    QPainterPath path;
    path.moveTo(28, 52);
    path.lineTo(44, 68);
    path.lineTo(72, 34);
    return path;
}

} // namespace

void drawSuiteSymbol(QPainter& p, PlayerSymbol symbol, const QColor& color)
{
    switch (symbol) {
    case PlayerSymbol::checklist:
        strokeOnly(p, color, 8);
        for (const qreal y : {22.0, 50.0, 78.0}) {
            // Rows are 28 units apart; each tick spans 15 units of height, from y - 8 to y + 7,
            // which leaves room for the round caps.
            p.drawPolyline(QPolygonF({QPointF(8, y), QPointF(15, y + 7), QPointF(27, y - 8)}));
            p.drawLine(QPointF(40, y), QPointF(92, y));
        }
        break;
    case PlayerSymbol::tag: {
        QPainterPath path;
        path.moveTo(10, 14);
        path.lineTo(50, 14);
        path.lineTo(90, 54);
        path.lineTo(52, 92);
        path.lineTo(10, 52);
        path.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(QPointF(30, 34), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The hole is subtracted rather than painted over, since the colour behind the symbol is
        // not known here.
        p.drawPath(path.subtracted(hole));
        break;
    }
    case PlayerSymbol::waveformPathECG:
        strokeOnly(p, color, 7);
        p.drawPolyline(QPolygonF({QPointF(4, 50), QPointF(26, 50), QPointF(36, 20), QPointF(50, 84), QPointF(62, 34),
            QPointF(70, 50), QPointF(96, 50)}));
        break;
    case PlayerSymbol::docTextMagnifyingGlass:
        page(p, color);
        magnifier(p, color, QPointF(64, 66), 14);
        break;
    case PlayerSymbol::externalDrive:
        strokeOnly(p, color, 7);
        p.drawRoundedRect(QRectF(8, 26, 84, 40), 10, 10);
        p.drawLine(QPointF(50, 66), QPointF(50, 84));
        p.drawLine(QPointF(14, 88), QPointF(86, 88));
        // The drive's light is a filled dot, so the outline pen and empty brush are swapped first.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(76, 46), 5, 5);
        break;
    case PlayerSymbol::waveform:
        waveformBars(p, QRectF(6, 10, 88, 80), color);
        break;
    case PlayerSymbol::waveformMagnifyingGlass:
        // The bars keep to the upper left, ending at x = 66 and y = 68, to leave the lower right
        // corner to the magnifier's handle.
        waveformBars(p, QRectF(4, 8, 62, 60), color);
        magnifier(p, color, QPointF(66, 66), 16);
        break;
    case PlayerSymbol::docText:
        page(p, color);
        break;
    case PlayerSymbol::checkmarkCircle:
        strokeOnly(p, color, 7);
        p.drawEllipse(QRectF(8, 8, 84, 84));
        p.drawPath(tick());
        break;
    case PlayerSymbol::checkmarkCircleFill:
        discWithout(p, color, strokedPath(tick(), 10));
        break;
    case PlayerSymbol::exclamationTriangleFill: {
        QPainterPath triangle;
        triangle.moveTo(50, 6);
        triangle.lineTo(96, 90);
        triangle.lineTo(4, 90);
        triangle.closeSubpath();
        QPainterPath mark;
        mark.addRoundedRect(QRectF(45, 34, 10, 32), 5, 5);
        // The bar ends at y = 66 and the dot begins at 71, so the two cut separate holes.
        mark.addEllipse(QPointF(50, 77), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(triangle.subtracted(mark));
        break;
    }
    case PlayerSymbol::xmarkOctagonFill: {
        QPolygonF octagon;
        for (const QPointF& point : {QPointF(32, 4), QPointF(68, 4), QPointF(96, 32), QPointF(96, 68), QPointF(68, 96),
                 QPointF(32, 96), QPointF(4, 68), QPointF(4, 32)})
            octagon.append(point);
        QPainterPath shape;
        shape.addPolygon(octagon);
        // addPolygon() leaves its outline open; this joins the last corner to the first.
        shape.closeSubpath();
        QPainterPath cross;
        cross.moveTo(34, 34);
        cross.lineTo(66, 66);
        // A second moveTo() starts a separate line, so the two diagonals are not connected.
        cross.moveTo(66, 34);
        cross.lineTo(34, 66);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(shape.subtracted(strokedPath(cross, 10)));
        break;
    }
    case PlayerSymbol::slashCircleFill: {
        QPainterPath ring;
        ring.addEllipse(QRectF(24, 24, 52, 52));
        QPainterPath slash;
        slash.moveTo(34, 66);
        slash.lineTo(66, 34);
        // The ring's stroke reaches a radius of 30.5 inside a disc of radius 46, leaving a solid
        // rim of 15.5. The slash ends overlap the ring, and uniting them makes one connected gap.
        discWithout(p, color, strokedPath(ring, 9).united(strokedPath(slash, 9)));
        break;
    }
    // A symbol without a case here draws nothing.
    default:
        break;
    }
}

} // namespace vesk
