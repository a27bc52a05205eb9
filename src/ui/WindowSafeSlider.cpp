/*
 * Maps a range of doubles onto the integer positions 0 to 10000 and reports edits through
 * valueEdited. Updates from the model move the knob with signals blocked, so they never come back
 * as edits. Other position changes pass through forward(), which thins out the reports of a
 * continuous drag.
 */
#include "ui/WindowSafeSlider.h"

#include "core/VeskUptime.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace vesk {

WindowSafeSlider::WindowSafeSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_uptime(&uptimeSeconds)
{
    QSlider::setRange(0, kSteps);
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    setFocusPolicy(Qt::NoFocus);
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this](int position) { forward(position, isSliderDown()); });
    // With tracking on the release carries no value change: report the
    // final position here so that it always lands.
    // (Without tracking the release itself changes the value.)
    connect(this, &QSlider::sliderReleased, this, [this] {
        if (m_continuous)
            forward(sliderPosition(), false);
    });
}

void WindowSafeSlider::setValueRange(double minimum, double maximum)
{
    // Rejecting a reversed range also keeps the precondition of std::clamp in valueForPosition,
    // which needs the minimum not above the maximum.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || maximum < minimum)
        return;
    if (minimum == m_minimum && maximum == m_maximum)
        return;
    // Read before the limits change, because the same position then means another value. Going
    // from 0..1 to 0..2 with 0.5 shown moves the knob from 5000 to 2500.
    const double shown = currentValue();
    m_minimum = minimum;
    m_maximum = maximum;
    if (!isSliderDown()) {
        const QSignalBlocker blocker(this);
        setValue(positionForValue(shown));
    }
}

void WindowSafeSlider::setContinuous(bool continuous)
{
    m_continuous = continuous;
    setTracking(continuous);
}

void WindowSafeSlider::setModelValue(double value)
{
    // NaN compares false with everything and would slip past the limit tests below.
    if (std::isnan(value))
        value = m_minimum;
    if (value <= m_minimum)
        value = m_minimum;
    if (isSliderDown())
        return;
    if (value > m_maximum)
        value = m_maximum;
    if (std::fabs(currentValue() - value) <= kModelTolerance)
        return;
    const QSignalBlocker blocker(this);
    setValue(positionForValue(value));
}

double WindowSafeSlider::currentValue() const
{
    return valueForPosition(sliderPosition());
}

double WindowSafeSlider::valueForPosition(int position) const
{
    const double fraction = double(std::clamp(position, 0, kSteps)) / kSteps;
    return std::clamp(m_minimum + fraction * (m_maximum - m_minimum), m_minimum, m_maximum);
}

int WindowSafeSlider::positionForValue(double value) const
{
    const double span = m_maximum - m_minimum;
    // A range of zero width would divide by zero; its one value sits at position 0.
    if (!(span > 0))
        return 0;
    return int(std::lround(std::clamp((value - m_minimum) / span, 0.0, 1.0) * kSteps));
}

void WindowSafeSlider::forward(int position, bool dragging)
{
    if (m_continuous && dragging) {
        const double now = m_uptime();
        if (m_lastContinuousUpdateUptime) {
            const double last = *m_lastContinuousUpdateUptime;
            const double elapsed = now - last;
            // The first move of a drag finds no stored time and is reported. After a report at
            // 1.00 s, a move at 1.03 is dropped and one at 1.05 goes out.
            if (!std::isfinite(last) || !std::isfinite(now) || !std::isfinite(elapsed) || elapsed < kThrottleSeconds)
                return;
        }
        m_lastContinuousUpdateUptime = now;
    } else {
        // Forgetting the time on a release or click lets the next drag report its first move at
        // once.
        m_lastContinuousUpdateUptime.reset();
    }
    Q_EMIT valueEdited(valueForPosition(position));
}

} // namespace vesk
