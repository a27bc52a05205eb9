/*
 * Draws the radio symbols on a painter that the caller has already scaled to a 100 by 100 unit
 * square, with no pen and the colour as its brush. Filled shapes use that state as it is, while
 * outlined ones set their own pen. Pen and brush are not put back at the end, so the caller must
 * restore the painter or be done with it.
 */
#include "ui/common/RadioSymbolShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>

#include <array>
#include <cmath>

namespace vesk {

void drawRadioSymbol(QPainter& p, PlayerSymbol symbol, const QColor& color)
{
    QPen line(color, 8);
    line.setCapStyle(Qt::RoundCap);
    line.setJoinStyle(Qt::RoundJoin);
    const auto star = [] {
        QPolygonF points;
        // The same corners as starFill in PlayerSymbols.cpp; a change of proportions has to be
        // made in both to keep the stars alike.
        for (int i = 0; i < 10; ++i) {
            const qreal radius = i % 2 == 0 ? 46 : 19;
            const qreal angle = -M_PI / 2 + i * M_PI / 5;
            points << QPointF(50 + radius * std::cos(angle), 53 + radius * std::sin(angle));
        }
        return points;
    };
    // A disc with a shape cut out of it.
    const auto discWithout = [&p](const QPainterPath& cut) {
        QPainterPath disc;
        disc.addEllipse(QRectF(4, 4, 92, 92));
        p.drawPath(disc.subtracted(cut));
    };
    const auto stroked = [&line](const QPainterPath& path) {
        // A bare line has no area to subtract, so it is turned into an outline with the width,
        // caps and joins of `line`.
        QPainterPathStroker stroker(line);
        return stroker.createStroke(path);
    };
    switch (symbol) {
    case PlayerSymbol::starOutline:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(star());
        break;
    case PlayerSymbol::starFilled:
        p.drawPolygon(star());
        break;
    case PlayerSymbol::plusSign:
        p.setPen(QPen(color, 11, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(50, 12), QPointF(50, 88));
        p.drawLine(QPointF(12, 50), QPointF(88, 50));
        break;
    case PlayerSymbol::trayArrowDown:
        p.setBrush(Qt::NoBrush);
        p.setPen(line);
        // The tray's top is open between x = 30 and 70, which lets the arrow's shaft at 50 pass
        // into it.
        p.drawPolyline(QPolygonF({QPointF(30, 40), QPointF(14, 40), QPointF(14, 92), QPointF(86, 92),
            QPointF(86, 40), QPointF(70, 40)}));
        p.drawLine(QPointF(50, 8), QPointF(50, 66));
        p.drawPolyline(QPolygonF({QPointF(34, 50), QPointF(50, 66), QPointF(66, 50)}));
        break;
    case PlayerSymbol::waveformBars: {
        const std::array<qreal, 7> heights{20, 46, 76, 54, 88, 40, 22};
        // A step of 12.5 leaves 4.5 units between bars 8 wide; the last runs from 83 to 91.
        for (size_t i = 0; i < heights.size(); ++i)
            p.drawRoundedRect(QRectF(8 + qreal(i) * 12.5, 50 - heights[i] / 2, 8, heights[i]), 4, 4);
        break;
    }
    case PlayerSymbol::streamReachable: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 7));
        p.drawEllipse(QRectF(6, 6, 88, 88));
        p.setPen(line);
        QPainterPath hook;
        hook.moveTo(36, 38);
        // The hook goes over the top to (64, 38) and back to the middle at (50, 62); with the dot
        // below it makes a question mark.
        hook.cubicTo(36, 20, 64, 20, 64, 38);
        hook.cubicTo(64, 50, 50, 50, 50, 62);
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(50, 76), 5.5, 5.5);
        break;
    }
    case PlayerSymbol::streamFailed: {
        QPainterPath cross;
        cross.moveTo(32, 32);
        cross.lineTo(68, 68);
        cross.moveTo(68, 32);
        cross.lineTo(32, 68);
        discWithout(stroked(cross));
        break;
    }
    case PlayerSymbol::antennaSlash:
    case PlayerSymbol::radio: {
        p.setBrush(Qt::NoBrush);
        p.setPen(line);
        if (symbol == PlayerSymbol::radio) {
            // A set with a speaker grille and a dial, its aerial on top.
            p.drawRoundedRect(QRectF(8, 34, 84, 56), 10, 10);
            p.drawLine(QPointF(28, 34), QPointF(70, 8));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(34, 62), 13, 13);
            p.drawRoundedRect(QRectF(58, 50, 22, 8), 3, 3);
            p.drawRoundedRect(QRectF(58, 66, 22, 8), 3, 3);
            // Leaves the whole switch, so the mast below is not drawn over the set.
            break;
        }
        // A mast sending waves both ways, struck through.
        p.drawLine(QPointF(50, 46), QPointF(50, 94));
        // Both pairs of arcs are centred on (50, 46), the top of the mast. Starting at 135 degrees
        // with a span of 90 covers the left side, and starting at -45 covers the right.
        p.drawArc(QRectF(30, 26, 40, 40), 135 * 16, 90 * 16);
        p.drawArc(QRectF(30, 26, 40, 40), -45 * 16, 90 * 16);
        p.drawArc(QRectF(12, 8, 76, 76), 135 * 16, 90 * 16);
        p.drawArc(QRectF(12, 8, 76, 76), -45 * 16, 90 * 16);
        p.drawLine(QPointF(12, 10), QPointF(88, 90));
        break;
    }
    // drawSymbol passes on only symbols that have a case above. A new radio symbol needs a case in
    // both switches, and this default can keep a compiler from warning when it is absent here.
    default:
        break;
    }
}

} // namespace vesk
