/*
 * Paints a loudspeaker as one filled polygon and adds the requested number of arcs to its right.
 * All proportions derive from one side length, so the symbol scales as a whole.
 */
#include "ui/main/SpeakerGlyph.h"

#include "ui/common/SecondaryText.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk {

SpeakerGlyph::SpeakerGlyph(int waves, QWidget* parent)
    : QWidget(parent)
    , m_waves(waves)
{
    // Clicks on the symbol go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SpeakerGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = secondaryTextColor(palette());
    // At most 14 px and centred vertically: a height of 20 gives a side of 14 and a top of 3.
    const double s = std::min(height(), 14);
    const double top = (height() - s) / 2;
    QPainterPath body;
    body.moveTo(1, top + s * 0.35);
    body.lineTo(s * 0.3, top + s * 0.35);
    body.lineTo(s * 0.62, top + s * 0.08);
    body.lineTo(s * 0.62, top + s * 0.92);
    body.lineTo(s * 0.3, top + s * 0.65);
    body.lineTo(1, top + s * 0.65);
    body.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(body);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(s * 0.62, top + s / 2);
    for (int wave = 1; wave <= m_waves; ++wave) {
        const double r = s * 0.17 * wave;
        // Qt counts arc angles in sixteenths of a degree; from -50 over 100 degrees the wave opens
        // evenly to the right.
        painter.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}

} // namespace vesk

#include "moc_SpeakerGlyph.cpp"
