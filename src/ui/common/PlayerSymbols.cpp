#include "ui/common/PlayerSymbols.h"
#include "ui/common/SuiteSymbolShapes.h"
#include "ui/common/RadioSymbolShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <cmath>

namespace vesk {

namespace {

constexpr std::array kIconSizesPx{16, 22, 24, 32, 48, 64};

QPolygonF triangle(QPointF tip, qreal width, qreal height, bool pointingRight)
{
    const qreal base = pointingRight ? tip.x() - width : tip.x() + width;
    return QPolygonF({tip, QPointF(base, tip.y() - height / 2), QPointF(base, tip.y() + height / 2)});
}

// Draws the symbol into a 100 x 100 unit square.
void drawSymbol(QPainter& p, PlayerSymbol symbol, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    switch (symbol) {
    case PlayerSymbol::waveformCircle: {
        // A disc with the bars of a waveform cut out of it.
        QPainterPath disc;
        disc.addEllipse(QRectF(4, 4, 92, 92));
        QPainterPath bars;
        const std::array<qreal, 7> heights{18, 34, 52, 40, 58, 30, 16};
        for (size_t i = 0; i < heights.size(); ++i) {
            const qreal x = 22 + qreal(i) * 9;
            bars.addRoundedRect(QRectF(x, 50 - heights[i] / 2, 5, heights[i]), 2.5, 2.5);
        }
        p.drawPath(disc.subtracted(bars));
        break;
    }
    case PlayerSymbol::musicNote: {
        p.drawEllipse(QRectF(16, 64, 28, 22));
        p.drawEllipse(QRectF(58, 56, 28, 22));
        p.drawRect(QRectF(38, 18, 6, 58));
        p.drawRect(QRectF(80, 10, 6, 58));
        QPolygonF beam({QPointF(38, 18), QPointF(86, 10), QPointF(86, 24), QPointF(38, 32)});
        p.drawPolygon(beam);
        break;
    }
    case PlayerSymbol::play:
        p.drawPolygon(triangle(QPointF(86, 50), 64, 76, true));
        break;
    case PlayerSymbol::pause:
        p.drawRoundedRect(QRectF(22, 14, 20, 72), 4, 4);
        p.drawRoundedRect(QRectF(58, 14, 20, 72), 4, 4);
        break;
    case PlayerSymbol::previous:
        p.drawPolygon(triangle(QPointF(6, 50), 44, 60, false));
        p.drawPolygon(triangle(QPointF(46, 50), 44, 60, false));
        break;
    case PlayerSymbol::next:
        p.drawPolygon(triangle(QPointF(94, 50), 44, 60, true));
        p.drawPolygon(triangle(QPointF(54, 50), 44, 60, true));
        break;
    case PlayerSymbol::heart: {
        QPainterPath path;
        path.moveTo(50, 88);
        path.cubicTo(10, 60, 2, 40, 14, 22);
        path.cubicTo(26, 6, 46, 12, 50, 28);
        path.cubicTo(54, 12, 74, 6, 86, 22);
        path.cubicTo(98, 40, 90, 60, 50, 88);
        p.drawPath(path);
        break;
    }
    case PlayerSymbol::envelope: {
        p.setBrush(Qt::NoBrush);
        QPen pen(color, 7);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.drawRect(QRectF(10, 24, 80, 54));
        p.drawPolyline(QPolygonF({QPointF(10, 24), QPointF(50, 56), QPointF(90, 24)}));
        break;
    }
    case PlayerSymbol::arrowClockwise: {
        // An open circle turning clockwise, its head at the top right.
        p.setBrush(Qt::NoBrush);
        QPen pen(color, 9);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawArc(QRectF(16, 16, 68, 68), 60 * 16, 300 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(58, 4), QPointF(84, 22), QPointF(56, 36)}));
        break;
    }
    case PlayerSymbol::checklist:
    case PlayerSymbol::tag:
    case PlayerSymbol::waveformPathECG:
    case PlayerSymbol::docTextMagnifyingGlass:
    case PlayerSymbol::externalDrive:
    case PlayerSymbol::waveform:
    case PlayerSymbol::waveformMagnifyingGlass:
    case PlayerSymbol::docText:
    case PlayerSymbol::checkmarkCircle:
    case PlayerSymbol::checkmarkCircleFill:
    case PlayerSymbol::exclamationTriangleFill:
    case PlayerSymbol::xmarkOctagonFill:
    case PlayerSymbol::slashCircleFill:
        drawSuiteSymbol(p, symbol, color);
        break;
    case PlayerSymbol::starOutline:
    case PlayerSymbol::starFilled:
    case PlayerSymbol::plusSign:
    case PlayerSymbol::trayArrowDown:
    case PlayerSymbol::waveformBars:
    case PlayerSymbol::streamHealthy:
    case PlayerSymbol::streamReachable:
    case PlayerSymbol::streamFailed:
    case PlayerSymbol::streamWarning:
    case PlayerSymbol::antennaSlash:
    case PlayerSymbol::radio:
        drawRadioSymbol(p, symbol, color);
        break;
    }
}

} // namespace

QPixmap playerSymbolPixmap(PlayerSymbol symbol, const QColor& color, int sizePx, qreal devicePixelRatio)
{
    const int side = std::max(1, int(std::lround(sizePx * devicePixelRatio)));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(side / 100.0, side / 100.0);
        drawSymbol(p, symbol, color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void paintPlayerSymbol(QPainter& painter, PlayerSymbol symbol, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 100.0, side / 100.0);
    drawSymbol(painter, symbol, color);
    painter.restore();
}

QIcon playerSymbolIcon(PlayerSymbol symbol, const QColor& color, const QColor& disabledColor)
{
    QIcon icon;
    for (int size : kIconSizesPx) {
        icon.addPixmap(playerSymbolPixmap(symbol, color, size), QIcon::Normal);
        icon.addPixmap(playerSymbolPixmap(symbol, disabledColor, size), QIcon::Disabled);
    }
    return icon;
}

} // namespace vesk
