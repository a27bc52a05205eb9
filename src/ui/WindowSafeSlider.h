#pragma once

#include <QSlider>

#include <functional>
#include <optional>

namespace vesk {

// A horizontal slider over a range of doubles that a model drives and the
// user edits. The model's value never moves the knob under the user's
// pointer; while the knob is dragged a continuous slider reports at most one
// value per 0.04 s, and the release always reports the final position. A
// slider that is not continuous reports only when the knob is released (or
// moved by a click or a key). Reported values lie within the range.
class WindowSafeSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kSteps = 10000;
    static constexpr double kThrottleSeconds = 0.04;
    static constexpr double kModelTolerance = 0.0001;

    explicit WindowSafeSlider(QWidget* parent = nullptr);

    void setValueRange(double minimum, double maximum);
    double minimumValue() const { return m_minimum; }
    double maximumValue() const { return m_maximum; }
    void setContinuous(bool continuous);
    bool isContinuous() const { return m_continuous; }

    // Shows the model's value, clamped to the range; does nothing while the
    // user holds the knob or when the knob is already within 0.0001 of it.
    void setModelValue(double value);
    // The value the knob shows.
    double currentValue() const;

    // Where drag throttling reads the time (seconds, monotonic); tests give
    // their own clock.
    void setUptimeSource(std::function<double()> uptime) { m_uptime = std::move(uptime); }

Q_SIGNALS:
    // The user moved the knob to `value`.
    void valueEdited(double value);

private:
    double valueForPosition(int position) const;
    int positionForValue(double value) const;
    void forward(int position, bool dragging);

    double m_minimum = 0.0;
    double m_maximum = 1.0;
    bool m_continuous = true;
    std::optional<double> m_lastContinuousUpdateUptime;
    std::function<double()> m_uptime;
};

} // namespace vesk
