#pragma once

#include <QString>

#include <optional>

namespace vesk {

// A ReplayGain value as a tag writes it: a gain ("-6.50 dB", "+3.5db") or a
// peak ("0.988312"). The whole text, after trimming whitespace at both ends,
// must be one decimal number (an optional sign, digits, an optional point
// and digits; no exponent), optionally followed by the unit "dB" in any
// case, with or without whitespace before it. Anything else, and a number
// too large to be finite, is no value. Used wherever a ReplayGain tag is
// read, so every reader agrees on what a tag says.
std::optional<double> parseReplayGainValue(const QString& text);

} // namespace vesk
