#pragma once

#include <QSlider>

#include <functional>
#include <optional>

namespace vesk {

// A slider over a range of doubles that a model drives and the user edits,
// horizontal (minimum at the left) or vertical (minimum at the bottom). A
// press on the bar puts the knob under the pointer and a drag
// goes on from there, ending where the button is let go. The model's value
// never moves the knob under the user's pointer; once it is let go the knob
// shows the model's latest value. While the knob is dragged a continuous
// slider reports at most one value per 0.04 s, and the release always
// reports the final position. A slider that is not continuous reports once,
// when the knob is let go somewhere new (or moved by the wheel). Reported
// values lie within the range; with a step they are the minimum plus whole
// steps.
//
// The wheel moves the knob only once the user has chosen the slider (clicked
// it or reached it with Tab, not merely had it focused as its window came
// up, see takeWheelOnlyWhenChosen); over any other slider it goes on to what
// holds it, so scrolling a page past a slider never changes a setting.
//
// Tab reaches the slider, and the keys move it as Qt's sliders do: the
// arrows by a step (a hundredth of the range when it has none), Page Up and
// Page Down by a tenth of the range, Home and End to its ends. A key press
// reports its value at once, as a knob let go does. A key held down drags
// the knob with each repeat; a continuous slider reports at most one value
// per 0.25 s of it (a key repeats 25 to 30 times a second, and a value may
// be written to disk or resize a window), one that is not reports none. The
// drag ends, reporting the final value, when the key is let go (or the
// slider loses focus).
//
// Assistive tools see a slider over the doubles of its range, not over the
// knob's positions: its value is the one it stands for, read as its value
// text ("+2.0 dB", "700 Hz"), and a value they set is the user's edit.
class WindowSafeSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kSteps = 10000;
    static constexpr double kThrottleSeconds = 0.04;
    static constexpr double kKeyHoldThrottleSeconds = 0.25;
    static constexpr double kModelTolerance = 0.0001;

    explicit WindowSafeSlider(QWidget* parent = nullptr);
    explicit WindowSafeSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setValueRange(double minimum, double maximum);
    // Values move in whole `step`s from the minimum (the range should hold a
    // whole number of them); 0 (the default) moves smoothly.
    void setValueStep(double step);
    double valueStep() const { return m_step; }
    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    void setContinuous(bool continuous);
    bool isContinuous() const { return m_continuous; }

    // Shows the model's value, clamped to the range; does nothing while the
    // user holds the knob or when the knob is already within 0.0001 of it.
    void setModelValue(double value);
    // The value the knob shows.
    double currentValue() const;
    // The value the slider stands for: the model's while the knob rests at
    // its position (the knob has only so many), else the knob's own.
    double standingValue() const;

    // How a value reads aloud, with its unit ("+2.0 dB"); without one, the
    // bare number.
    void setValueText(std::function<QString(double)> text) { m_valueText = std::move(text); }
    // The standing value as it reads aloud.
    QString valueText() const;
    // Moves the knob to `value` (held to the range, on a whole step) and
    // reports it as the user's edit, as a key press does; nothing while the
    // slider is disabled. How an assistive tool sets the slider.
    void editTo(double value);

    // Where drag throttling reads the time (seconds, monotonic); tests give
    // their own clock.
    void setUptimeSource(std::function<double()> uptime) { m_uptime = std::move(uptime); }

Q_SIGNALS:
    // The user moved the knob to `value`.
    void valueEdited(double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showModelValue(double value);
    // `value` as the knob can show it: within the range (NaN at the minimum).
    double heldToRange(double value) const;
    // Fits the slider's positions to the range and step, then shows `shown`.
    void showAfterRangeChange(double shown);
    void finishEdit();
    // What `event`'s key does to the knob, as Qt's sliders map the keys.
    std::optional<SliderAction> actionForKey(const QKeyEvent& event) const;
    // The knob's position once `action` moves it from where it is.
    int positionAfter(SliderAction action) const;
    // Ends the drag of a held key, reporting where it ended.
    void letGoOfKey();
    // The slider position that puts the knob's leading edge at `at` along
    // the slider's axis.
    int positionForKnobAt(int at) const;
    // The pointer's coordinate along the slider's axis.
    int along(const QPointF& point) const;
    // The number of slider positions over the range.
    int stepCount() const;
    QRect knobRect() const;
    double valueForPosition(int position) const;
    int positionForValue(double value) const;
    void forward(int position, bool dragging);

    double m_minimum = 0.0;
    double m_maximum = 1.0;
    double m_step = 0.0;
    bool m_continuous = true;
    std::optional<double> m_lastContinuousUpdateUptime;
    // The model's latest value, shown once the user lets go of the knob.
    std::optional<double> m_modelValue;
    // Where the pointer holds the knob, from its leading edge; set while the
    // left button drags it.
    std::optional<int> m_grabOffset;
    // Set while a held key drags the knob.
    bool m_keyHeld = false;
    std::function<double()> m_uptime;
    std::function<QString(double)> m_valueText;
};

} // namespace vesk
