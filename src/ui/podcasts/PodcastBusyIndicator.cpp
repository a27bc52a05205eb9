/*
 * Paints a spinning arc over a faint ring and advances it by a timer. The timer only moves m_phase
 * and asks for a repaint, and it runs only between the show and hide events, so a hidden indicator
 * costs no wake-ups.
 */
#include "ui/podcasts/PodcastBusyIndicator.h"

#include "ui/common/SecondaryText.h"

#include <QPainter>

namespace vesk {

namespace {
constexpr int kFrameMilliseconds = 80;
constexpr double kPhaseStep = 1.0 / 12.0;
} // namespace

void paintBusyArc(QPainter& painter, const QRectF& rect, const QColor& color, double phase)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 2)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max<qreal>(1.5, side / 7);
    // Smaller by one pen width, because the stroke lies half outside the ring's line and would be
    // cut off at the edge.
    QRectF ring(0, 0, side - pen, side - pen);
    ring.moveCenter(rect.center());
    QColor faint = color;
    faint.setAlphaF(color.alphaF() * 0.25);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(ring);
    QPen arc(color, pen);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus makes it turn
    // clockwise. A phase of 0.25 starts at -90 degrees, and the arc spans 100.
    painter.drawArc(ring, int(-phase * 360 * 16), 100 * 16);
    painter.restore();
}

PodcastBusyIndicator::PodcastBusyIndicator(int sidePx, QWidget* parent)
    : QWidget(parent)
    , m_side(sidePx)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(kFrameMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make a turn in 960 ms.
        m_phase += kPhaseStep;
        if (m_phase >= 1)
            m_phase -= 1;
        update();
    });
}

QSize PodcastBusyIndicator::sizeHint() const
{
    return QSize(m_side, m_side);
}

void PodcastBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBusyArc(painter, rect(), secondaryTextColor(palette()), m_phase);
}

void PodcastBusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void PodcastBusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace vesk

#include "moc_PodcastBusyIndicator.cpp"
