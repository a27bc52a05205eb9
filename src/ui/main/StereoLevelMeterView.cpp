/*
 * Paints the latest stereo reading as two needle dials and offers the same reading to assistive
 * technology as text. setReading() stores a reading and requests a repaint; paintEvent() then
 * divides the widget into two rectangles and hands each to drawDial() with the values of one
 * channel. Needle and peak mark are placed by a level from 0 to 1 and the ticks by decibels from
 * -40 to 0, but both are mapped onto the same arc, so its start and sweep must stay common to
 * them.
 */
#include "ui/main/StereoLevelMeterView.h"

#include "playback/PlayerEngine.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace vesk {

namespace {

// Degrees with y down: the arc starts at the lower left, passes 270, straight up, at its middle
// and ends at 338.
constexpr double kStartAngle = 202.0;
constexpr double kSweep = 136.0;
// The angle of the -3 dB tick: 202 + 136 * 37 / 40 = 327.8. It has to be worked out again if the
// arc or the decibel range changes.
constexpr double kRedZoneStart = 327.8;

constexpr std::array<float, 9> kRegularTicks{-40, -30, -20, -15, -10, -7, -5, -3, 0};
constexpr std::array<float, 5> kCompactTicks{-40, -20, -10, -3, 0};
// Each label must equal one of the ticks exactly, since drawDial() looks the tick's value up in
// this list; a label without a tick would not be drawn.
constexpr std::array<float, 3> kRegularLabels{-20, -10, 0};
constexpr std::array<float, 2> kCompactLabels{-20, 0};

QPointF pointAt(QPointF pivot, double radius, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    return {pivot.x() + radius * std::cos(radians), pivot.y() + radius * std::sin(radians)};
}

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QColor with(Qt::GlobalColor color, double opacity)
{
    QColor c(color);
    c.setAlphaF(float(opacity));
    return c;
}

// An arc of `radius` around `pivot` from angle `from` to `to` (degrees,
// y down) as a path.
QPainterPath arc(QPointF pivot, double radius, double from, double to)
{
    QPainterPath path;
    const QRectF box(pivot.x() - radius, pivot.y() - radius, 2 * radius, 2 * radius);
    // Qt's angles run counter-clockwise with y up: negate.
    path.arcMoveTo(box, -from);
    // The last argument is the length of the sweep, not its end: 202 to 338 becomes a start of
    // -202 and a sweep of -136.
    path.arcTo(box, -from, -(to - from));
    return path;
}

void drawText(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF centre)
{
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    // The box is centred on the given point, so callers place a text by its middle and need not
    // know its baseline.
    const QRectF box(centre.x() - 50, centre.y() - metrics.height() / 2, 100, metrics.height());
    painter.drawText(box, Qt::AlignCenter, text);
}

QFont meterFont(double pixelSize, QFont::Weight weight, bool monospaced)
{
    QFont font;
    // Qt takes whole pixel sizes above zero only, hence the rounding and the floor of 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    if (monospaced)
        font.setStyleHint(QFont::Monospace);
    return font;
}

// The values are filled in by position, and the three floats in a row would let a swapped order
// compile unnoticed.
struct Channel {
    QString name;
    float level;
    float peak;
    float decibels;
    bool clipping;
};

void drawDial(QPainter& painter, const QRectF& dial, const Channel& channel, bool compact)
{
    const double w = dial.width();
    const double h = dial.height();
    const QPointF pivot(dial.center().x(), dial.bottom() - std::max(0.08 * h, 2.5));
    // The smaller of the two limits keeps the arc inside the dial. At the regular 138 by 60 a dial
    // is about 61.8 by 53.4, so the width decides and R is about 30.3. The scale then lies at 0.89
    // of it and the needle ends short of the scale at 0.83.
    const double R = std::min(0.49 * w, 1.04 * h);
    const double r = 0.89 * R;
    const double needleLength = 0.83 * R;
    const double corner = std::min(0.12 * h, 3.5);

    // Face and outline.
    QLinearGradient face(dial.topLeft(), dial.bottomLeft());
    face.setColorAt(0, rgb(0.18, 0.17, 0.135));
    face.setColorAt(1, rgb(0.055, 0.055, 0.045));
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawRoundedRect(dial, corner, corner);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(with(Qt::black, 0.75), 0.75));
    painter.drawRoundedRect(dial, corner, corner);

    // Scale and red zone.
    painter.setPen(QPen(with(Qt::white, 0.32), 0.7));
    painter.drawPath(arc(pivot, r, kStartAngle, kStartAngle + kSweep));
    painter.setPen(QPen(with(Qt::red, 0.82), compact ? 1.2 : 1.6));
    // Painted over the white scale, whose last part it covers.
    painter.drawPath(arc(pivot, r, kRedZoneStart, kStartAngle + kSweep));

    // Ticks and their labels.
    const std::span<const float> ticks = compact ? std::span<const float>(kCompactTicks) : kRegularTicks;
    const std::span<const float> labels = compact ? std::span<const float>(kCompactLabels) : kRegularLabels;
    const double labelSize = std::max(std::min(0.145 * h, 7.0), 5.0);
    for (const float value : ticks) {
        const bool labelled = std::find(labels.begin(), labels.end(), value) != labels.end();
        const double angle = StereoLevelMeterView::tickAngle(value);
        const double length = labelled ? 0.13 * h : 0.085 * h;
        // The same -3 dB limit as the red zone, so a tick's colour matches the arc at its foot.
        QColor color = value >= -3 ? with(Qt::red, 0.86) : with(Qt::white, labelled ? 0.78 : 0.44);
        painter.setPen(QPen(color, labelled ? 0.8 : 0.55));
        painter.drawLine(pointAt(pivot, r - length, angle), pointAt(pivot, r, angle));
        // Narrow dials drop their labels: at 84 by 42 each dial is 37.5 wide and shows ticks only.
        if (labelled && w >= 42) {
            // Above the scale, where the dial has room, rather than inside
            // it where the labels would run into "VU" and the readout; kept
            // within the dial's face.
            const QColor textColor = value >= -3 ? with(Qt::red, 0.9) : with(Qt::white, 0.62);
            const QFont font = meterFont(labelSize, QFont::Medium, true);
            const QString text = QString::number(int(value));
            const double half = QFontMetricsF(font).horizontalAdvance(text) / 2 + 1.5;
            QPointF at = pointAt(pivot, r + 0.75 * labelSize + 1.5, angle);
            // Half the text's width is kept free at either side. On a regular dial the "0" would
            // be centred about 31.2 right of the middle, just past the edge at 30.9, and is pulled
            // back inside.
            at.setX(std::clamp(at.x(), dial.left() + half, dial.right() - half));
            drawText(painter, text, font, textColor, at);
        }
    }

    if (w >= 48) {
        drawText(painter, QStringLiteral("VU"), meterFont(std::max(0.13 * h, 5.0), QFont::DemiBold, false),
            with(Qt::white, 0.38), QPointF(dial.center().x(), dial.bottom() - 0.25 * h));
    }

    // Needle, with its shadow.
    const QPointF tip = pointAt(pivot, needleLength, StereoLevelMeterView::needleAngle(channel.level));
    const double needleWidth = compact ? 1.0 : 1.35;
    // The shadow is wider, shifted by 0.8 px and painted first, so that the needle covers all but
    // its rim.
    painter.setPen(QPen(with(Qt::black, 0.45), needleWidth + 0.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(pivot + QPointF(0.8, 0.8), tip + QPointF(0.8, 0.8));
    QLinearGradient needle(pivot, tip);
    needle.setColorAt(0, rgb(0.98, 0.77, 0.28));
    needle.setColorAt(1, rgb(1.0, 0.94, 0.70));
    painter.setPen(QPen(QBrush(needle), needleWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(pivot, tip);

    // Peak mark.
    const float peak = std::isfinite(channel.peak) && channel.peak > 0 ? std::min(channel.peak, 1.0f) : 0.0f;
    if (peak > 0) {
        // Uses the needle's mapping, so needle and mark meet at equal levels: 0.5 gives 270,
        // straight up. A peak that is zero, negative or not finite was turned into 0 above and
        // leaves no mark.
        const double angle = kStartAngle + kSweep * peak;
        painter.setPen(QPen(with(Qt::red, 0.95), compact ? 1.1 : 1.45, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(pointAt(pivot, r - 0.11 * h, angle), pointAt(pivot, r + 0.5, angle));
    }

    // Pivot hub.
    const double hub = std::max(0.045 * h, 1.5);
    QRadialGradient hubFill(pivot, hub);
    hubFill.setColorAt(0, with(Qt::white, 0.72));
    hubFill.setColorAt(1, with(Qt::black, 0.92));
    painter.setPen(Qt::NoPen);
    painter.setBrush(hubFill);
    // Painted after the needle to cover its lower end.
    painter.drawEllipse(pivot, hub, hub);

    // Channel label and readout.
    const double channelSize = std::max(std::min(0.16 * h, 8.0), 5.5);
    drawText(painter, channel.name, meterFont(channelSize, QFont::Bold, false), with(Qt::white, 0.78),
        QPointF(dial.left() + 0.14 * w, dial.bottom() - 0.12 * h));
    if (w >= 48) {
        drawText(painter, StereoLevelMeterView::decibelReadout(channel.decibels),
            meterFont(std::max(channelSize - 1, 5.0), QFont::Medium, true), with(Qt::white, 0.52),
            QPointF(dial.right() - 0.23 * w, dial.bottom() - 0.12 * h));
    }

    // Clip lamp, glowing while lit.
    const double lamp = std::max(0.035 * h, 1.2);
    const QPointF lampCentre(dial.right() - 0.12 * w, dial.top() + 0.13 * h);
    painter.setPen(Qt::NoPen);
    if (channel.clipping) {
        QRadialGradient glow(lampCentre, lamp + 2.5);
        glow.setColorAt(0, with(Qt::red, 0.9));
        glow.setColorAt(1, with(Qt::red, 0.0));
        painter.setBrush(glow);
        // The glow reaches 2.5 px beyond the lamp and fades to nothing; the solid lamp is painted
        // over it by the call that both branches share.
        painter.drawEllipse(lampCentre, lamp + 2.5, lamp + 2.5);
        painter.setBrush(QColor(Qt::red));
    } else {
        painter.setBrush(with(Qt::red, 0.16));
    }
    painter.drawEllipse(lampCentre, lamp, lamp);
}

class MeterAccessible : public QAccessibleWidget {
public:
    explicit MeterAccessible(StereoLevelMeterView* view)
        : QAccessibleWidget(view, QAccessible::Indicator)
    {
    }
    // The value is worked out from the stored reading on each query, so it needs no updating when
    // a reading arrives.
    QString text(QAccessible::Text kind) const override
    {
        auto* view = static_cast<StereoLevelMeterView*>(widget());
        if (kind == QAccessible::Value)
            return StereoLevelMeterView::accessibilityValue(view->reading());
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return 0; }
};

QAccessibleInterface* meterAccessibleFactory(const QString& className, QObject* object)
{
    // Qt passes the class name with its namespace, so this text must follow any renaming. The cast
    // below relies on the match, and null leaves other classes to the other factories.
    if (className == QLatin1String("vesk::StereoLevelMeterView") && object && object->isWidgetType())
        return new MeterAccessible(static_cast<StereoLevelMeterView*>(object));
    return nullptr;
}

} // namespace

StereoLevelMeterView::StereoLevelMeterView(PlayerEngine* player, QWidget* parent)
    : QWidget(parent)
{
    // Qt's accessibility factories are process-wide: installed once.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&meterAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setAccessibleName(QStringLiteral("Stereo audio level meter"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (player) {
        // The signal brings only later readings, so the current one is fetched first. Without a
        // player the view keeps its initial reading until setReading() is called.
        m_reading = player->meterReading();
        connect(player, &PlayerEngine::meterReadingChanged, this, &StereoLevelMeterView::setReading);
    }
}

void StereoLevelMeterView::setReading(const StereoMeterReading& reading)
{
    m_reading = reading;
    // Only schedules a paint, so several readings that arrive before it are merged and the last
    // one is shown.
    update();
}

QString StereoLevelMeterView::accessibilityValue(const StereoMeterReading& reading)
{
    auto decibels = [](float value) {
        // Exactly -40 already reads "below 40", and so does NaN, because its comparison is false.
        return value > -40 ? QString::asprintf("%.1f", double(value)) : QStringLiteral("below 40");
    };
    QString text = QStringLiteral("Left ") + decibels(reading.leftDecibels) + QStringLiteral(" decibels, right ")
        + decibels(reading.rightDecibels) + QStringLiteral(" decibels");
    if (reading.leftClipping)
        text += QStringLiteral(", left clipping");
    if (reading.rightClipping)
        text += QStringLiteral(", right clipping");
    return text;
}

double StereoLevelMeterView::needleAngle(float level)
{
    // A level that is not finite, infinity included, rests the needle at the start. Otherwise 0.25
    // gives 202 + 34 = 236, and levels above 1 stop at 338.
    if (!std::isfinite(level) || level <= 0)
        return kStartAngle;
    return kStartAngle + kSweep * std::min(double(level), 1.0);
}

double StereoLevelMeterView::tickAngle(float decibels)
{
    // Maps -40 to 0 dB onto 0 to 1: -20 gives 0.5 and so 270 degrees.
    const double position = (double(decibels) + 40.0) / 40.0;
    if (!std::isfinite(decibels) || position <= 0)
        return kStartAngle;
    return kStartAngle + kSweep * std::min(position, 1.0);
}

QString StereoLevelMeterView::decibelReadout(float decibels)
{
    // NaN fails this comparison too and reads as minus infinity.
    if (decibels > -40)
        return QString::asprintf("%.0f", double(decibels));
    return QStringLiteral("\u2212\u221E");
}

void StereoLevelMeterView::paintEvent(QPaintEvent*)
{
    const double W = width();
    const double H = height();
    if (W <= 8 || H <= 8)
        return;
    // Judged by the width of the whole widget, not of one dial: 84 is compact, 138 is not.
    const bool compact = W < kCompactWidth;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const double padX = std::max(0.035 * W, 3.0);
    const double padY = std::max(0.055 * H, 2.0);
    // Three paddings are taken off: left, between the dials and right. A width of 138 has paddings
    // of 4.83 and leaves about 61.8 for each dial.
    const double dialWidth = std::max((W - 3 * padX) / 2, 1.0);
    const double dialHeight = std::max(H - 2 * padY, 1.0);

    // Half a pixel inwards, so that the 1 px outline stays within the widget instead of being cut
    // at its edge.
    const QRectF panel = QRectF(0, 0, W, H).adjusted(0.5, 0.5, -0.5, -0.5);
    const double panelCorner = std::min(0.14 * H, 5.0);
    QLinearGradient background(panel.topLeft(), panel.bottomLeft());
    background.setColorAt(0, rgb(0.12, 0.115, 0.095));
    background.setColorAt(1, rgb(0.035, 0.035, 0.03));
    painter.setBrush(background);
    painter.setPen(QPen(with(Qt::white, 0.14), 1));
    painter.drawRoundedRect(panel, panelCorner, panelCorner);

    const StereoMeterReading& m = m_reading;
    drawDial(painter, QRectF(padX, padY, dialWidth, dialHeight),
        {QStringLiteral("L"), m.leftLevel, m.leftPeak, m.leftDecibels, m.leftClipping}, compact);
    // Starts after the first dial and two paddings, at about 71.4 for a width of 138.
    drawDial(painter, QRectF(2 * padX + dialWidth, padY, dialWidth, dialHeight),
        {QStringLiteral("R"), m.rightLevel, m.rightPeak, m.rightDecibels, m.rightClipping}, compact);
}

} // namespace vesk

#include "moc_StereoLevelMeterView.cpp"
