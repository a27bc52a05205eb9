#pragma once

#include "playback/tap/StereoMeterReading.h"

#include <QPointer>
#include <QWidget>

namespace vesk {

class PlayerEngine;

// The engine's stereo meter reading as two needle meters, "L" and "R", on a
// dark panel, with a peak mark and a clip lamp per channel. It keeps no
// timer: it redraws each time the engine publishes a reading (about 30 a
// second while the main window can be seen and playback runs). Every
// dimension follows the size it is given; below 90 px wide it uses the
// compact scale. One accessible element, "Stereo audio level meter", whose
// value reads the two levels in decibels.
class StereoLevelMeterView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 90;

    explicit StereoLevelMeterView(PlayerEngine* player, QWidget* parent = nullptr);

    StereoMeterReading reading() const { return m_reading; }
    // Shows `reading` (the engine's publications arrive here).
    void setReading(const StereoMeterReading& reading);

    // The accessible value of `reading`.
    static QString accessibilityValue(const StereoMeterReading& reading);
    // Dial angles in degrees (y down, so 270 points up).
    static double needleAngle(float level);
    static double tickAngle(float decibels);
    // The text of the dB readout on the dial.
    static QString decibelReadout(float decibels);

    QSize sizeHint() const override { return {138, 60}; }
    QSize minimumSizeHint() const override { return {40, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StereoMeterReading m_reading;
};

} // namespace vesk
