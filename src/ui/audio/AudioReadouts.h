#pragma once

#include <QString>

namespace vesk {

// The texts of the advanced audio window's labels and value readouts. Every
// number is formatted with C's printf rounding, so that a half rounds the
// same way on every desktop (1250 Hz reads 1.2k, -3.25 dB reads -3.2).

// The short label of an equalizer band: "800", "32" (31.5 Hz), "1k",
// "1.2k" (1250 Hz), "12.5k".
QString equalizerBandLabel(double centreHz);
// The band's help text: its label and " Hz" ("1k Hz").
QString equalizerBandHelp(double centreHz);

// A gain with a sign and one decimal: "+0.0", "-18.0", "+12.0".
QString signedDecibels(double gainDB);
// A gain with a sign, one decimal and its unit: "+0.0 dB", "-24.0 dB" (a
// channel trim's readout, and how every gain reads aloud).
QString decibelsText(double gainDB);

// A fraction 0 ... 1 as whole percent, computed in 32-bit float and
// truncated toward zero (0.25 gives 25; not finite gives 0). The crossfeed
// and noise-shaping readouts and the signal-path summary share it, so a
// setting never reads differently in two places.
long long truncatedPercent(float fraction);
// The same followed by "%": "25%".
QString percentText(float fraction);
// A cutoff truncated to whole hertz: "700 Hz".
QString hertzText(float hertz);

// The player size as a whole percentage, rounded half away from zero:
// "100%", "150%".
QString scalePercentText(double scale);
// The title of a preset scale's button: the scale x 100 truncated, "125%".
QString scalePresetTitle(double scale);

} // namespace vesk
