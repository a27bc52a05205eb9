#pragma once

#include <QLineF>

#include <optional>
#include <vector>

namespace vesk::WaveformGeometry {

// The envelope's bars in a `width` × `height` area: one vertical segment
// per sample, the first on the left edge and the last on the right edge (a
// single one on the left), centred on the middle line and reaching to 8
// points from the top and bottom edges at full scale. Samples are clamped
// to 0…1. No samples: no bars.
std::vector<QLineF> bars(const std::vector<float>& samples, double width, double height);

// The x of a time line (position or loop marker) over a file of `duration`
// seconds, not clamped: a time outside the file lies outside the area.
// None when the duration is not above 0.
std::optional<double> markerX(double seconds, double duration, double width);

// The seconds under `x` for a press or drag: 0 left of the area, the
// duration right of it. None when the duration is not above 0 or the area
// has no width.
std::optional<double> scrubSeconds(double x, double width, double duration);

// The wheel's motion in notches-times-8 or pixels, negated so that a turn
// away from the user moves back: the precise pixel delta when the device
// gives one, else the angle in notches × −8.
double wheelDelta(std::optional<double> pixelDeltaY, double angleDeltaY);
// Where a wheel step of `delta` from `progress` lands: one unit is a
// ten-thousandth of the duration, at least 5 ms, and exactly a second once
// it reaches one; the result stays within 0…duration. None when the
// duration is not above 0.
std::optional<double> wheelTarget(double progress, double duration, double delta);

} // namespace vesk::WaveformGeometry
