/*
 * Maps a range of doubles onto the integer positions of a QSlider and reports the user's changes
 * through valueEdited. Pointer and held-key drags mark the slider as down and move its position;
 * Qt's valueChanged then leads to forward(), which may throttle, and the release leads to
 * finishEdit(), which settles the final value. Values set by the program take another path:
 * setModelValue() and the range setters move the knob with signals blocked, so they are not
 * reported as edits. A model value that arrives during a drag is kept and shown after the release.
 */
#include "ui/common/WindowSafeSlider.h"

#include "ui/common/WheelOnlyWhenChosen.h"

#include "core/VeskUptime.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// What assistive tools see of a WindowSafeSlider: a slider over its range of
// doubles whose value reads as its value text, instead of Qt's slider over
// the knob's positions (a band at +2.0 dB would read "5833").
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(WindowSafeSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // QAccessibleWidget offers no value interface of its own, so without this assistive tools
        // could not read or set the value.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return slider()->valueText();
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return slider()->standingValue(); }
    // Goes through editTo(), so a change made by an assistive tool is reported like a user's edit
    // and refused while the slider is disabled or held.
    void setCurrentValue(const QVariant& value) override { slider()->editTo(value.toDouble()); }
    QVariant maximumValue() const override { return slider()->maximumValue(); }
    QVariant minimumValue() const override { return slider()->minimumValue(); }
    QVariant minimumStepSize() const override
    {
        // What an arrow key moves the knob by.
        const WindowSafeSlider* s = slider();
        // For a range of 0 to 10 in steps of 0.5, maximum() is 20 and singleStep() is 1, which
        // gives 10 * 1 / 20 = 0.5.
        return (s->maximumValue() - s->minimumValue()) * s->singleStep() / std::max(s->maximum(), 1);
    }

private:
    WindowSafeSlider* slider() const { return static_cast<WindowSafeSlider*>(widget()); }
};

QAccessibleInterface* sliderAccessibleFactory(const QString& className, QObject* object)
{
    // The name has to match before the cast. A null answer leaves the object to Qt's other
    // factories.
    if (className == QLatin1String("vesk::WindowSafeSlider") && object && object->isWidgetType())
        return new SliderAccessible(static_cast<WindowSafeSlider*>(object));
    return nullptr;
}

} // namespace

WindowSafeSlider::WindowSafeSlider(QWidget* parent)
    : WindowSafeSlider(Qt::Horizontal, parent)
{
}

WindowSafeSlider::WindowSafeSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
    , m_uptime(&uptimeSeconds)
{
    // Qt's accessibility factories are process-wide: installed once.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&sliderAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // Positions start at 0 throughout; the range in doubles lives in m_minimum and m_maximum.
    QSlider::setRange(0, kSteps);
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    setFocusPolicy(Qt::StrongFocus);
    takeWheelOnlyWhenChosen(this);
    setTracking(true);
    // isSliderDown() tells a drag, which forward() may throttle, from a single edit, which it
    // sends at once.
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
            // Blocked, so that valueChanged does not forward the same position a second time.
            const QSignalBlocker blocker(this);
            setValue(position);
        }
        forward(position, false);
    }
    // Comes after forward(), so a listener can store a new model value while it handles the edit.
    // If the model value was left as it was, the knob returns to it.
    if (m_modelValue)
        showModelValue(*m_modelValue);
}

void WindowSafeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled() || maximum() <= minimum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    // Ends a key drag first, so that its value lands before the pointer takes the knob.
    letGoOfKey();
    event->accept();
    const QRect knob = knobRect();
    const bool horizontal = orientation() == Qt::Horizontal;
    const int at = along(event->position());
    const int knobStart = horizontal ? knob.left() : knob.top();
    const int knobEnd = horizontal ? knob.right() : knob.bottom();
    const int knobLength = horizontal ? knob.width() : knob.height();
    // A press on the knob holds it where it was taken; a press on the bar
    // puts the knob's centre under the pointer first.
    const bool onKnob = knobStart <= at && at <= knobEnd;
    // Measured from the knob's leading edge. With a knob from 40 to 49, a press at 43 keeps an
    // offset of 3, so moving to 63 puts the edge at 60; a press at 80 uses 5 and puts the edge at
    // 75.
    m_grabOffset = onKnob ? at - knobStart : knobLength / 2;
    if (!onKnob)
        setSliderPosition(positionForKnobAt(at - *m_grabOffset));
    // Comes after the jump to the pointer, so a continuous slider reports that jump as a whole
    // edit, outside the throttle.
    setSliderDown(true);
}

void WindowSafeSlider::mouseMoveEvent(QMouseEvent* event)
{
    // An empty offset means that the pointer does not hold the knob.
    if (!m_grabOffset) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(positionForKnobAt(along(event->position()) - *m_grabOffset));
}

void WindowSafeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_grabOffset || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(positionForKnobAt(along(event->position()) - *m_grabOffset));
    // Cleared before the release is announced, because setSliderDown() runs finishEdit() and its
    // listeners before it returns.
    m_grabOffset.reset();
    setSliderDown(false);
}

void WindowSafeSlider::keyPressEvent(QKeyEvent* event)
{
    const std::optional<SliderAction> action = actionForKey(*event);
    if (!action) {
        QSlider::keyPressEvent(event);
        return;
    }
    event->accept();
    // The pointer holds the knob: the keys wait until it lets go.
    if (m_grabOffset)
        return;
    // A press is a whole edit; the repeats of a key held down drag the knob
    // until the key is let go.
    if (!event->isAutoRepeat()) {
        // If another key was being held, its drag lands before this step is applied.
        letGoOfKey();
        // Sets the value itself, so even a slider that is not continuous reports a single press at
        // once.
        triggerAction(*action);
        return;
    }
    if (!m_keyHeld) {
        m_keyHeld = true;
        setSliderDown(true);
    }
    // With tracking on this reports through valueChanged, throttled; with tracking off the knob
    // moves alone and the value waits for the release.
    setSliderPosition(positionAfter(*action));
}

void WindowSafeSlider::keyReleaseEvent(QKeyEvent* event)
{
    // Some platforms send a release for each repeat of a held key; those must not end the drag.
    if (!event->isAutoRepeat() && actionForKey(*event)) {
        event->accept();
        letGoOfKey();
        return;
    }
    QSlider::keyReleaseEvent(event);
}

void WindowSafeSlider::focusOutEvent(QFocusEvent* event)
{
    // Once focus has gone, the key's release is delivered elsewhere, and the knob would stay held.
    letGoOfKey();
    QSlider::focusOutEvent(event);
}

void WindowSafeSlider::letGoOfKey()
{
    if (!m_keyHeld)
        return;
    m_keyHeld = false;
    // Emits sliderReleased, so finishEdit() reports where the key left the knob.
    setSliderDown(false);
}

std::optional<QAbstractSlider::SliderAction> WindowSafeSlider::actionForKey(const QKeyEvent& event) const
{
    switch (event.key()) {
    case Qt::Key_Left:
        // Left and Right swap in right-to-left layouts, where a horizontal slider is drawn
        // mirrored.
        return isRightToLeft() ? SliderSingleStepAdd : SliderSingleStepSub;
    case Qt::Key_Right:
        return isRightToLeft() ? SliderSingleStepSub : SliderSingleStepAdd;
    case Qt::Key_Up:
        return SliderSingleStepAdd;
    case Qt::Key_Down:
        return SliderSingleStepSub;
    case Qt::Key_PageUp:
        return SliderPageStepAdd;
    case Qt::Key_PageDown:
        return SliderPageStepSub;
    case Qt::Key_Home:
        return SliderToMinimum;
    case Qt::Key_End:
        return SliderToMaximum;
    default:
        return std::nullopt;
    }
}

// Works out where a repeated key moves the knob without touching the value, which triggerAction()
// would set at once.
int WindowSafeSlider::positionAfter(SliderAction action) const
{
    const int at = sliderPosition();
    switch (action) {
    case SliderSingleStepAdd:
        return std::min(at + singleStep(), maximum());
    case SliderSingleStepSub:
        return std::max(at - singleStep(), minimum());
    case SliderPageStepAdd:
        return std::min(at + pageStep(), maximum());
    case SliderPageStepSub:
        return std::max(at - pageStep(), minimum());
    case SliderToMinimum:
        return minimum();
    case SliderToMaximum:
        return maximum();
    default:
        return at;
    }
}

void WindowSafeSlider::changeEvent(QEvent* event)
{
    // A slider that is disabled lets go of its knob (Qt releases it); the
    // drag that held it, by the pointer or by a key, ends with it.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // Cleared before Qt's handler runs, since the release it causes calls finishEdit(), and
        // later pointer moves must not drag a disabled slider.
        m_grabOffset.reset();
        m_keyHeld = false;
    }
    QSlider::changeEvent(event);
}

QRect WindowSafeSlider::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

int WindowSafeSlider::along(const QPointF& point) const
{
    return qRound(orientation() == Qt::Horizontal ? point.x() : point.y());
}

// `at` is where the knob's leading edge should go, not the pointer. In a groove of 200 with a knob
// of 20 the edge can travel 180, so 90 from the groove's start is the middle of the range.
int WindowSafeSlider::positionForKnobAt(int at) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect knob = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const bool horizontal = orientation() == Qt::Horizontal;
    // At least 1, so that the clamp below keeps valid bounds when the knob fills the groove.
    const int travel = std::max(horizontal ? groove.width() - knob.width() : groove.height() - knob.height(), 1);
    const int start = horizontal ? groove.x() : groove.y();
    // A vertical slider's style reports it upside down: its minimum at the bottom.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(at - start, 0, travel), travel,
        option.upsideDown);
}

int WindowSafeSlider::stepCount() const
{
    return maximum();
}

void WindowSafeSlider::setValueRange(double minimum, double maximum)
{
    // An unusable range is ignored and the old one stays. Equal ends are accepted:
    // positionForValue() then answers 0.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || maximum < minimum)
        return;
    if (minimum == m_minimum && maximum == m_maximum)
        return;
    // Read before the ends change, because the same position means another value afterwards. A
    // value of 5 in 0 to 10 sits halfway, and moves to a quarter once the range is 0 to 20.
    const double shown = currentValue();
    m_minimum = minimum;
    m_maximum = maximum;
    showAfterRangeChange(shown);
}

void WindowSafeSlider::setValueStep(double step)
{
    // A step of 0 is allowed and means a smooth slider with kSteps positions.
    if (!std::isfinite(step) || step < 0 || step == m_step)
        return;
    const double shown = currentValue();
    m_step = step;
    showAfterRangeChange(shown);
}

void WindowSafeSlider::showAfterRangeChange(double shown)
{
    const double span = m_maximum - m_minimum;
    // A range of 0 to 10 in steps of 0.5 gives 20 positions. The count stays between 1 and kSteps,
    // so very fine steps cannot exceed the smooth resolution.
    const int steps = m_step > 0 && span > 0 ? std::clamp(int(std::lround(span / m_step)), 1, kSteps) : kSteps;
    const QSignalBlocker blocker(this);
    if (steps != maximum()) {
        QSlider::setRange(0, steps);
        setSingleStep(m_step > 0 ? 1 : kSteps / 100);
        setPageStep(m_step > 0 ? std::max(1, steps / 10) : kSteps / 10);
    }
    if (!isSliderDown())
        setValue(positionForValue(shown));
}

void WindowSafeSlider::setContinuous(bool continuous)
{
    m_continuous = continuous;
    // With tracking off, Qt holds valueChanged back during a drag, and finishEdit() reports the
    // result.
    setTracking(continuous);
}

void WindowSafeSlider::setModelValue(double value)
{
    // Stored even during a drag, when showModelValue() leaves the knob alone; finishEdit() picks
    // it up.
    m_modelValue = value;
    showModelValue(value);
}

double WindowSafeSlider::heldToRange(double value) const
{
    // NaN falls to the minimum, and infinities end at the nearest limit.
    if (std::isnan(value) || value <= m_minimum)
        return m_minimum;
    return std::min(value, m_maximum);
}

void WindowSafeSlider::showModelValue(double value)
{
    if (isSliderDown())
        return;
    value = heldToRange(value);
    // Differences within the tolerance do not move the knob.
    if (std::fabs(currentValue() - value) <= kModelTolerance)
        return;
    const QSignalBlocker blocker(this);
    setValue(positionForValue(value));
}

double WindowSafeSlider::currentValue() const
{
    // Uses the knob's position rather than value(), which lags behind during a drag without
    // tracking.
    return valueForPosition(sliderPosition());
}

double WindowSafeSlider::standingValue() const
{
    if (m_modelValue && !isSliderDown()) {
        const double model = heldToRange(*m_modelValue);
        // The exact model value counts while the knob stands where it would be shown. With whole
        // steps, a model value of 3.4 sits at position 3 and still reads 3.4; once the knob moves
        // to 4, it reads 4.
        if (positionForValue(model) == sliderPosition())
            return model;
    }
    return currentValue();
}

QString WindowSafeSlider::valueText() const
{
    const double value = standingValue();
    return m_valueText ? m_valueText(value) : QString::number(value);
}

void WindowSafeSlider::editTo(double value)
{
    // NaN has to be turned away here, because the clamp below would let it through.
    if (!isEnabled() || isSliderDown() || std::isnan(value))
        return;
    value = std::clamp(value, m_minimum, m_maximum);
    const int position = positionForValue(value);
    // A stepped slider reports the value it snapped to: 3.3 in 0 to 10 by 0.5 lands on position 7
    // and is sent as 3.5. A smooth one reports the value asked for, free of the knob's rounding.
    if (m_step > 0)
        value = valueForPosition(position);
    {
        const QSignalBlocker blocker(this);
        setValue(position);
    }
    m_lastContinuousUpdateUptime.reset();
    Q_EMIT valueEdited(value);
}

double WindowSafeSlider::valueForPosition(int position) const
{
    const int steps = std::max(stepCount(), 1);
    const int clamped = std::clamp(position, 0, steps);
    // The clamp matters when the step does not divide the range: 0 to 10 by 4 has 3 positions
    // above zero, and the last would be 12 but reads 10.
    if (m_step > 0)
        return std::clamp(m_minimum + clamped * m_step, m_minimum, m_maximum);
    const double fraction = double(clamped) / steps;
    return std::clamp(m_minimum + fraction * (m_maximum - m_minimum), m_minimum, m_maximum);
}

int WindowSafeSlider::positionForValue(double value) const
{
    const double span = m_maximum - m_minimum;
    // Avoids dividing by zero when both ends of the range are equal.
    if (!(span > 0))
        return 0;
    return int(std::lround(std::clamp((value - m_minimum) / span, 0.0, 1.0) * stepCount()));
}

void WindowSafeSlider::forward(int position, bool dragging)
{
    if (m_continuous && dragging) {
        const double now = m_uptime();
        if (m_lastContinuousUpdateUptime) {
            const double last = *m_lastContinuousUpdateUptime;
            const double elapsed = now - last;
            const double interval = m_keyHeld ? kKeyHoldThrottleSeconds : kThrottleSeconds;
            // A skipped update leaves the stored time alone, so the interval counts from the last
            // one sent. With an interval of 0.05, updates at 0, 0.02 and 0.06 seconds send the
            // first and the third. The release sends the final position regardless.
            if (!std::isfinite(last) || !std::isfinite(now) || !std::isfinite(elapsed) || elapsed < interval)
                return;
        }
        m_lastContinuousUpdateUptime = now;
    } else {
        // A whole edit clears the time, so the next drag's first update is sent without waiting.
        m_lastContinuousUpdateUptime.reset();
    }
    Q_EMIT valueEdited(valueForPosition(position));
}

} // namespace vesk

#include "moc_WindowSafeSlider.cpp"
