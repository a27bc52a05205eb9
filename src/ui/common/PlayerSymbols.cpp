/*
 * Draws single-colour symbols from shapes laid out on a 100 by 100 unit square. The pixmap and the
 * painter entry points both scale that square to the wanted size and then call drawSymbol, which
 * draws some symbols itself and passes the others to the suite, controller, radio or library
 * functions. Pen widths are in the same units, so outlines grow and shrink with the shapes. Icons
 * are put together from pixmaps drawn at several sizes, in a normal and a disabled colour.
 */
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SuiteSymbolShapes.h"
#include "ui/common/ControllerSymbolShapes.h"
#include "ui/common/RadioSymbolShapes.h"
#include "ui/common/LibrarySymbolShapes.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <cmath>

namespace vesk {

namespace {

// QIcon shrinks a larger pixmap for a size between these but does not enlarge one, so the last
// entry limits how big an icon can come out.
constexpr std::array kIconSizesPx{16, 22, 24, 32, 48, 64};

// The base stands `width` behind the tip and is centred on the tip's height. For play, the tip
// (86, 50) with width 64 and height 76 gives a base at x = 22 from y = 12 to 88.
QPolygonF triangle(QPointF tip, qreal width, qreal height, bool pointingRight)
{
    const qreal base = pointingRight ? tip.x() - width : tip.x() + width;
    return QPolygonF({tip, QPointF(base, tip.y() - height / 2), QPointF(base, tip.y() + height / 2)});
}

// Draws the symbol into a 100 x 100 unit square.
void drawSymbol(QPainter& p, PlayerSymbol symbol, const QColor& color)
{
    // The starting state for every symbol is a solid fill without an outline. Cases that draw
    // lines switch to a pen; drawRadioSymbol relies on this state for starFilled, which sets
    // neither pen nor brush.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Switches the painter to lines for the calls that follow. A case that fills something
    // afterwards has to set pen and brush back itself, as headphones does.
    const auto outline = [&p, &color](qreal width) {
        QPen pen(color, width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    };
    // Shared by the outlined and the filled folder so that both keep the same silhouette. The tab
    // is the raised edge from x = 8 to 38, sloping down to the body's top at y = 30.
    const auto folderShape = [] {
        QPainterPath shape;
        shape.moveTo(8, 28);
        shape.lineTo(8, 20);
        shape.lineTo(38, 20);
        shape.lineTo(46, 30);
        shape.lineTo(92, 30);
        shape.lineTo(92, 82);
        shape.lineTo(8, 82);
        shape.closeSubpath();
        return shape;
    };
    // Leaves its round pen of width 8 set, so the arrow drawn next gets the same stroke as the
    // tray.
    const auto tray = [&] {
        outline(8);
        p.drawPolyline(QPolygonF({QPointF(14, 60), QPointF(14, 88), QPointF(86, 88), QPointF(86, 60)}));
    };
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a symbol added to PlayerSymbol but not drawn here.
    switch (symbol) {
    case PlayerSymbol::musicNoteList:
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(6, 14 + i * 18, 48, 8), 4, 4);
        p.drawEllipse(QRectF(56, 70, 24, 18));
        p.drawRect(QRectF(74, 18, 6, 62));
        p.drawPolygon(QPolygonF({QPointF(74, 18), QPointF(96, 26), QPointF(96, 38), QPointF(80, 32)}));
        break;
    case PlayerSymbol::clock:
        outline(8);
        p.drawEllipse(QRectF(10, 10, 80, 80));
        p.drawPolyline(QPolygonF({QPointF(50, 26), QPointF(50, 50), QPointF(68, 62)}));
        break;
    case PlayerSymbol::chartBar:
        p.drawRoundedRect(QRectF(10, 52, 20, 38), 3, 3);
        p.drawRoundedRect(QRectF(40, 30, 20, 60), 3, 3);
        p.drawRoundedRect(QRectF(70, 10, 20, 80), 3, 3);
        break;
    case PlayerSymbol::starFill: {
        QPolygonF star;
        // Ten corners, 36 degrees apart, alternate between radius 46 and 19. The first points
        // straight up because y grows downwards: i = 0 gives (50, 7). The centre lies at 53 rather
        // than 50 because the lower points reach only about 37 below it, so the star spans roughly
        // 7 to 90.
        for (int i = 0; i < 10; ++i) {
            const qreal radius = i % 2 == 0 ? 46 : 19;
            const qreal angle = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(50 + radius * std::cos(angle), 53 + radius * std::sin(angle));
        }
        p.drawPolygon(star);
        break;
    }
    case PlayerSymbol::folder:
        outline(7);
        p.drawPath(folderShape());
        break;
    case PlayerSymbol::folderFill:
        p.drawPath(folderShape());
        break;
    case PlayerSymbol::headphones:
        outline(9);
        // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock, so 0
        // with a span of 180 * 16 is the upper half of the circle.
        p.drawArc(QRectF(12, 14, 76, 76), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(8, 52, 20, 38), 6, 6);
        p.drawRoundedRect(QRectF(72, 52, 20, 38), 6, 6);
        break;
    case PlayerSymbol::stopFill:
        p.drawRoundedRect(QRectF(16, 16, 68, 68), 10, 10);
        break;
    case PlayerSymbol::arrowDownToTray:
        tray();
        p.drawLine(QPointF(50, 8), QPointF(50, 64));
        p.drawPolyline(QPolygonF({QPointF(30, 44), QPointF(50, 64), QPointF(70, 44)}));
        break;
    case PlayerSymbol::arrowUpFromTray:
        tray();
        p.drawLine(QPointF(50, 64), QPointF(50, 8));
        p.drawPolyline(QPolygonF({QPointF(30, 28), QPointF(50, 8), QPointF(70, 28)}));
        break;
    case PlayerSymbol::listPlus:
        // The rows get 12 units shorter each time, 52, 40 and 28, which keeps the lower right free
        // for the plus.
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(6, 16 + i * 20, 52 - i * 12, 9), 4.5, 4.5);
        // Both bars of the plus are centred on (78, 66.5); move them together.
        p.drawRoundedRect(QRectF(60, 62, 36, 9), 4.5, 4.5);
        p.drawRoundedRect(QRectF(73.5, 48.5, 9, 36), 4.5, 4.5);
        break;
    case PlayerSymbol::listBullet:
        for (int i = 0; i < 3; ++i) {
            // Bullet and bar share a centre line in each row: 16 + 6 and 18 + 4 are both 22 in the
            // first.
            p.drawEllipse(QRectF(6, 16 + i * 28, 12, 12));
            p.drawRoundedRect(QRectF(28, 18 + i * 28, 66, 8), 4, 4);
        }
        break;
    case PlayerSymbol::waveformCircle: {
        // A disc with the bars of a waveform cut out of it.
        QPainterPath disc;
        disc.addEllipse(QRectF(4, 4, 92, 92));
        QPainterPath bars;
        const std::array<qreal, 7> heights{18, 34, 52, 40, 58, 30, 16};
        for (size_t i = 0; i < heights.size(); ++i) {
            // A step of 9 leaves 4 units between bars 5 wide. The last one starts at 22 + 6 * 9 =
            // 76 and ends at 81, still inside the disc.
            const qreal x = 22 + qreal(i) * 9;
            bars.addRoundedRect(QRectF(x, 50 - heights[i] / 2, 5, heights[i]), 2.5, 2.5);
        }
        // Subtracting leaves real holes, so whatever lies behind the symbol shows through the bars
        // and no second colour is needed.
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
        // The first triangle's base is at x = 50 and the second's tip at 46, so the two overlap by
        // 4 units and leave no gap. The next symbol is the mirror image, with tips at 94 and 54.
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
        // The curves run from the bottom point up the left side to the dip at (50, 28) and down
        // the right. The right half mirrors the left at 100 - x, so a change on one side needs its
        // twin on the other.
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
        // Starts at 60 degrees and runs anticlockwise for 300, ending at three o'clock. The head
        // drawn below covers the start, near (67, 21), and points clockwise into the gap.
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
    case PlayerSymbol::pin:
    case PlayerSymbol::pinFill:
    case PlayerSymbol::speakerFill:
    case PlayerSymbol::hifiSpeaker:
    case PlayerSymbol::squareGrid2x2:
        drawControllerSymbol(p, symbol, color);
        break;
    case PlayerSymbol::starOutline:
    case PlayerSymbol::starFilled:
    case PlayerSymbol::plusSign:
    case PlayerSymbol::trayArrowDown:
    case PlayerSymbol::waveformBars:
    case PlayerSymbol::streamReachable:
    case PlayerSymbol::streamFailed:
    case PlayerSymbol::antennaSlash:
    case PlayerSymbol::radio:
        drawRadioSymbol(p, symbol, color);
        break;
    // The podcasts window's symbols.
    case PlayerSymbol::driveCheck: {
        // A drive with a check mark on its face.
        QPainterPath drive;
        drive.addRoundedRect(QRectF(6, 30, 88, 46), 10, 10);
        QPainterPath tick;
        tick.moveTo(30, 53);
        tick.lineTo(44, 66);
        tick.lineTo(70, 40);
        // The tick is an open line with no area of its own, so it is widened into an outline 8
        // units thick that can be subtracted from the drive.
        QPainterPathStroker stroker;
        stroker.setWidth(8);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.drawPath(drive.subtracted(stroker.createStroke(tick)));
        break;
    }
    case PlayerSymbol::micCircle: {
        QPen ring(color, 5);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5, 5, 90, 90));
        // Ring and stand are lines but the capsule between them is a fill, hence the switch here
        // and back again below.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(40, 20, 20, 38), 10, 10);
        QPen stand(color, 5);
        stand.setCapStyle(Qt::RoundCap);
        p.setPen(stand);
        p.setBrush(Qt::NoBrush);
        // From nine o'clock anticlockwise by 180 degrees is the lower half; its lowest point, y =
        // 34 + 34 = 68, is where the stem begins.
        p.drawArc(QRectF(31, 34, 38, 34), 180 * 16, 180 * 16);
        p.drawLine(QPointF(50, 68), QPointF(50, 80));
        p.drawLine(QPointF(40, 80), QPointF(60, 80));
        break;
    }
    case PlayerSymbol::circle:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 7));
        p.drawEllipse(QRectF(8, 8, 84, 84));
        break;
    case PlayerSymbol::arrowDownCircleFill: {
        QPainterPath disc;
        disc.addEllipse(QRectF(4, 4, 92, 92));
        QPainterPath arrow;
        arrow.addRoundedRect(QRectF(45, 22, 10, 36), 5, 5);
        // The first point is repeated at the end because addPolygon does not close the outline by
        // itself.
        arrow.addPolygon(QPolygonF({QPointF(30, 52), QPointF(70, 52), QPointF(50, 76), QPointF(30, 52)}));
        p.drawPath(disc.subtracted(arrow.simplified()));
        break;
    }
    case PlayerSymbol::gearshape2:
    case PlayerSymbol::minusSign:
    case PlayerSymbol::pencil:
    case PlayerSymbol::textBadgePlus:
    case PlayerSymbol::saveQueue:
    case PlayerSymbol::folderBadgePlus:
    case PlayerSymbol::opticalDisc:
    case PlayerSymbol::minusCircle:
        drawLibrarySymbol(p, symbol, color);
        break;
    }
}

} // namespace

QPixmap playerSymbolPixmap(PlayerSymbol symbol, const QColor& color, int sizePx, qreal devicePixelRatio)
{
    // Counted in physical pixels: 16 at a ratio of 1.5 gives 24. The minimum of 1 keeps a zero
    // size from making a null pixmap, which cannot be painted on.
    const int side = std::max(1, int(std::lround(sizePx * devicePixelRatio)));
    QPixmap pixmap(side, side);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(side / 100.0, side / 100.0);
        drawSymbol(p, symbol, color);
    }
    // Set only after drawing: a painter opened on a pixmap with this ratio would apply it too, on
    // top of a scale already worked out from physical pixels, and the symbol would come out too
    // large.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void paintPlayerSymbol(QPainter& painter, PlayerSymbol symbol, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    // Leaving before save() keeps save and restore paired.
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the square on the longer edge: a rect of 80 by 40 at the origin gives a side of 40
    // starting at (20, 0).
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
        // With its own disabled pixmap the icon shows disabledColor instead of a look that the
        // style derives from the normal one.
        icon.addPixmap(playerSymbolPixmap(symbol, disabledColor, size), QIcon::Disabled);
    }
    return icon;
}

} // namespace vesk
