#include "ui/common/WindowSafeSlider.h"

#include "core/VeskUptime.h"

#include <QEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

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
    // Qt announces the release before it applies the knob's position as the
    // value; whoever listens to the release must already see that value.
    connect(this, &QSlider::sliderReleased, this, &WindowSafeSlider::finishEdit);
}

void WindowSafeSlider::finishEdit()
{
    // A continuous slider's release always lands, even right after a
    // throttled drag update; one that is not continuous reports only a knob
    // let go somewhere new.
    const int position = sliderPosition();
    if (m_continuous || position != value()) {
        {
            const QSignalBlocker blocker(this);
            setValue(position);
        }
        forward(position, false);
    }
    if (m_modelValue)
        showModelValue(*m_modelValue);
}

void WindowSafeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || maximum() <= minimum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    const QRect knob = knobRect();
    const int x = qRound(event->position().x());
    // A press on the knob holds it where it was taken; a press on the bar
    // puts the knob's centre under the pointer first.
    const bool onKnob = knob.left() <= x && x <= knob.right();
    m_grabOffset = onKnob ? x - knob.left() : knob.width() / 2;
    if (!onKnob)
        setSliderPosition(positionForKnobAt(x - *m_grabOffset));
    setSliderDown(true);
}

void WindowSafeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_grabOffset) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(positionForKnobAt(qRound(event->position().x()) - *m_grabOffset));
}

void WindowSafeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_grabOffset || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(positionForKnobAt(qRound(event->position().x()) - *m_grabOffset));
    m_grabOffset.reset();
    setSliderDown(false);
}

void WindowSafeSlider::changeEvent(QEvent* event)
{
    // A slider that is disabled lets go of its knob (Qt releases it); the
    // drag that held it ends with it.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_grabOffset.reset();
    QSlider::changeEvent(event);
}

QRect WindowSafeSlider::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

int WindowSafeSlider::positionForKnobAt(int x) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect knob = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int travel = std::max(groove.width() - knob.width(), 1);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x - groove.x(), 0, travel), travel,
        option.upsideDown);
}

void WindowSafeSlider::setValueRange(double minimum, double maximum)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || maximum < minimum)
        return;
    if (minimum == m_minimum && maximum == m_maximum)
        return;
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
    m_modelValue = value;
    showModelValue(value);
}

void WindowSafeSlider::showModelValue(double value)
{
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
            if (!std::isfinite(last) || !std::isfinite(now) || !std::isfinite(elapsed) || elapsed < kThrottleSeconds)
                return;
        }
        m_lastContinuousUpdateUptime = now;
    } else {
        m_lastContinuousUpdateUptime.reset();
    }
    Q_EMIT valueEdited(valueForPosition(position));
}

} // namespace vesk
