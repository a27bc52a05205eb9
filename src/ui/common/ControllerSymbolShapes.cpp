/*
 * Draws a small set of symbols as vector shapes laid out in a 100 x 100 square, chosen by one
 * switch; a symbol without a case there draws nothing. The solid parts of the pin and the speaker
 * rely on the brush the painter arrives with, so the caller sets it to the symbol's colour first.
 * Pen widths are in the same units as the shapes and scale with the painter.
 */
#include "ui/common/ControllerSymbolShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace vesk {

namespace {

// A push pin leaning to the right: head, collar and needle.
void drawPin(QPainter& p, const QColor& color, bool filled)
{
    // Moving the centre to the origin, turning by 40 degrees and moving back leans the upright pin
    // about (50, 50) and not about the corner; restore() undoes it.
    p.save();
    p.translate(50, 50);
    p.rotate(40);
    p.translate(-50, -50);
    QPainterPath body;
    body.addRoundedRect(QRectF(34, 8, 32, 14), 5, 5);
    body.moveTo(40, 22);
    body.lineTo(60, 22);
    body.lineTo(66, 54);
    body.lineTo(34, 54);
    body.closeSubpath();
    body.setFillRule(Qt::WindingFill);
    const QPen outline(color, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The filled pin keeps the painter's current brush, while the open one clears it so that only
    // the outline shows.
    if (filled) {
        p.setPen(outline);
        p.drawPath(body.simplified());
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(outline);
        p.drawPath(body.simplified());
    }
    p.setPen(QPen(color, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(50, 56), QPointF(50, 94));
    p.restore();
}

} // namespace

void drawControllerSymbol(QPainter& p, PlayerSymbol symbol, const QColor& color)
{
    switch (symbol) {
    case PlayerSymbol::pin:
        drawPin(p, color, false);
        break;
    case PlayerSymbol::pinFill:
        drawPin(p, color, true);
        break;
    case PlayerSymbol::speakerFill:
        p.drawPolygon(QPolygonF({QPointF(8, 34), QPointF(30, 34), QPointF(60, 8), QPointF(60, 92), QPointF(30, 66),
            QPointF(8, 66)}));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 7, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree, counted counter-clockwise from three o'clock: from
        // -60 over 120 degrees ends at +60, a wave opening to the right of the cone.
        p.drawArc(QRectF(52, 30, 30, 40), -60 * 16, 120 * 16);
        break;
    case PlayerSymbol::hifiSpeaker:
        // Two speaker cabinets side by side, each with a woofer and a tweeter.
        for (const qreal left : {4.0, 52.0}) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(color, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawRoundedRect(QRectF(left, 10, 44, 80), 8, 8);
            p.setBrush(color);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(left + 17, 22, 10, 10));
            p.drawEllipse(QRectF(left + 10, 46, 24, 24));
        }
        break;
    case PlayerSymbol::squareGrid2x2:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const qreal x : {8.0, 56.0}) {
            for (const qreal y : {8.0, 56.0})
                p.drawRoundedRect(QRectF(x, y, 36, 36), 7, 7);
        }
        break;
    default:
        break;
    }
}

} // namespace vesk
