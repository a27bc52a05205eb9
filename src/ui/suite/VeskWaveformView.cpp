/*
 * Draws the envelope and its markers and turns mouse and wheel input into times, leaving all
 * arithmetic between pixels and seconds to WaveformGeometry. Input does not move the drawn line:
 * the view emits a signal, and the line follows once the owner calls setPositions with the new
 * position.
 */
#include "ui/suite/VeskWaveformView.h"

#include "ui/suite/WaveformGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace vesk {

namespace {

constexpr double kCornerRadius = 10;
// The background: the text colour, faint, as a well for the drawing.
constexpr double kBackgroundAlpha = 0.35 * 0.2;

} // namespace

VeskWaveformView::VeskWaveformView(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VeskWaveformView::setEnvelope(const VeskWaveformEnvelope& envelope)
{
    m_envelope = envelope;
    update();
}

// Skips the repaint when nothing changed, as a repaint recomputes every bar.
void VeskWaveformView::setPositions(double progress, std::optional<double> loopA, std::optional<double> loopB)
{
    if (progress == m_progress && loopA == m_loopA && loopB == m_loopB)
        return;
    m_progress = progress;
    m_loopA = loopA;
    m_loopB = loopB;
    update();
}

void VeskWaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    QColor well = ink;
    well.setAlphaF(kBackgroundAlpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(well);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // Nothing analysed into the envelope: the well alone.
    if (m_envelope.samples.empty())
        return;
    // The logical size is used for bars, markers and scrubbing alike, so a press lands on the time
    // drawn under it.
    const double width = this->width();
    const double height = this->height();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, 1));
    const std::vector<QLineF> bars = WaveformGeometry::bars(m_envelope.samples, width, height);
    painter.drawLines(bars.data(), int(bars.size()));
    // Draws nothing for an unset loop point or an envelope without a duration. A time outside the
    // envelope gets an x outside the widget, where it is clipped away.
    auto line = [&](std::optional<double> seconds, double thickness) {
        if (!seconds)
            return;
        if (const std::optional<double> x = WaveformGeometry::markerX(*seconds, m_envelope.duration, width)) {
            painter.setPen(QPen(ink, thickness));
            painter.drawLine(QLineF(*x, 0, *x, height));
        }
    };
    line(m_progress, 2);
    line(m_loopA, 1);
    line(m_loopB, 1);
}

// Silent when the envelope has no duration, so a press then gives scrubBegan and scrubEnded
// without a time between them.
void VeskWaveformView::scrubTo(double x)
{
    if (const std::optional<double> seconds = WaveformGeometry::scrubSeconds(x, width(), m_envelope.duration))
        Q_EMIT scrubbed(*seconds);
}

void VeskWaveformView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    Q_EMIT scrubBegan();
    scrubTo(event->position().x());
}

void VeskWaveformView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        scrubTo(event->position().x());
}

// A release without a press here emits nothing. The flag is cleared last, so handlers of these
// signals still see isDragging() as true.
void VeskWaveformView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dragging) {
        scrubTo(event->position().x());
        Q_EMIT scrubEnded();
    }
    m_dragging = false;
}

void VeskWaveformView::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    // A null pixel delta means the device reports only angles, so the notches are used.
    const double delta = WaveformGeometry::wheelDelta(
        pixels.isNull() ? std::nullopt : std::optional<double>(pixels.y()), event->angleDelta().y());
    if (const std::optional<double> target = WaveformGeometry::wheelTarget(m_progress, m_envelope.duration, delta))
        Q_EMIT scrubbed(*target);
    // Accepted even without a target, so the wheel does not scroll a parent.
    event->accept();
}

} // namespace vesk

#include "moc_VeskWaveformView.cpp"
