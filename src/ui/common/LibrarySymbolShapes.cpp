/*
 * Draws another set of symbols as shapes in a 100 x 100 square, chosen by one switch; a symbol
 * without a case there draws nothing. The gears and the text bars use the pen and brush the
 * painter arrives with, and the other shapes set their own. Pen and brush are left changed
 * afterwards.
 */
#include "ui/common/LibrarySymbolShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace vesk {

namespace {

// A gear of `teeth` teeth around (cx, cy), with a hole.
QPainterPath gear(qreal cx, qreal cy, qreal radius, int teeth)
{
    // Each tooth takes four points, two on the outer radius and two at 0.74 of it. With 8 teeth
    // there are 32 points 11.25 degrees apart, and the half step back puts the first two at -5.625
    // and +5.625 degrees, so that a tooth is centred on angle 0.
    QPainterPath path;
    const int points = teeth * 4;
    for (int i = 0; i < points; ++i) {
        const qreal r = (i % 4 < 2) ? radius : radius * 0.74;
        const qreal angle = 2 * M_PI * (i - 0.5) / points;
        const QPointF at(cx + r * std::cos(angle), cy + r * std::sin(angle));
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(cx, cy), radius * 0.34, radius * 0.34);
    // Subtracting the hole leaves it open, so whatever lies behind the gear shows through.
    return path.subtracted(hole);
}

} // namespace

void drawLibrarySymbol(QPainter& p, PlayerSymbol symbol, const QColor& color)
{
    QPen line(color, 8);
    line.setCapStyle(Qt::RoundCap);
    line.setJoinStyle(Qt::RoundJoin);
    // Sets its own pen and leaves it set, so shapes that need another pen come before it or set
    // theirs again.
    const auto plus = [&](QPointF centre, qreal half) {
        p.setPen(line);
        p.drawLine(centre - QPointF(half, 0), centre + QPointF(half, 0));
        p.drawLine(centre - QPointF(0, half), centre + QPointF(0, half));
    };
    switch (symbol) {
    case PlayerSymbol::gearshape2:
        p.drawPath(gear(38, 40, 32, 8));
        p.drawPath(gear(74, 74, 22, 6));
        break;
    case PlayerSymbol::minusSign:
        p.setPen(QPen(color, 11, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 50), QPointF(86, 50));
        break;
    case PlayerSymbol::pencil: {
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF({QPointF(70, 10), QPointF(90, 30), QPointF(36, 84), QPointF(12, 90),
            QPointF(18, 66)}));
        p.drawLine(QPointF(60, 20), QPointF(80, 40));
        break;
    }
    case PlayerSymbol::textBadgePlus:
        // The bars are 52, 40 and 28 wide, shorter toward the bottom to leave room for the plus at
        // the lower right. They come first because the pen of the plus would outline them.
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(6, 16 + i * 20, 52 - i * 12, 9), 4.5, 4.5);
        plus(QPointF(76, 70), 18);
        break;
    case PlayerSymbol::saveQueue:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(22, 30, 70, 62), 8, 8);
        // Only the left and top edges of the rear sheet are drawn, as an open line, since the
        // front one covers the rest.
        p.drawPolyline(QPolygonF({QPointF(8, 74), QPointF(8, 16), QPointF(70, 16)}));
        p.drawLine(QPointF(57, 40), QPointF(57, 76));
        p.drawPolyline(QPolygonF({QPointF(43, 62), QPointF(57, 76), QPointF(71, 62)}));
        break;
    case PlayerSymbol::folderBadgePlus: {
        QPainterPath shape;
        shape.moveTo(8, 28);
        shape.lineTo(8, 20);
        shape.lineTo(38, 20);
        shape.lineTo(46, 30);
        shape.lineTo(92, 30);
        shape.lineTo(92, 82);
        shape.lineTo(8, 82);
        shape.closeSubpath();
        p.setPen(QPen(color, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        plus(QPointF(50, 56), 14);
        break;
    }
    case PlayerSymbol::opticalDisc: {
        p.setPen(QPen(color, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(50, 50), 44, 44);
        p.drawEllipse(QPointF(50, 50), 14, 14);
        p.drawEllipse(QPointF(50, 50), 5, 5);
        // A highlight at the upper left, from 100 to 160 degrees (Qt counts in sixteenths), on a
        // radius of 30 between the inner ring at 14 and the rim at 44.
        p.drawArc(QRectF(20, 20, 60, 60), 100 * 16, 60 * 16);
        break;
    }
    case PlayerSymbol::minusCircle:
        p.setPen(QPen(color, 7));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(50, 50), 42, 42);
        p.setPen(QPen(color, 9, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(28, 50), QPointF(72, 50));
        break;
    default:
        break;
    }
}

} // namespace vesk
