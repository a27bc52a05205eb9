#pragma once

#include "platform/alsa/AlsaDeviceRates.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace vesk {

// Pure helpers for matching the output's rate to a file's rate.
namespace AudioSampleRateChoice {

inline constexpr double kMinimumSourceRateHz = 8000.0;
inline constexpr double kMaximumSourceRateHz = 768000.0;

// The file's rate as the decoder reported it, when it counts: only for file
// URLs, finite, within 8000 ... 768000 Hz inclusive.
std::optional<double> usableSourceRate(const QUrl& source, std::optional<double> reportedRate);

// Whether some range takes `rate`, with half a hertz of slack at both ends.
bool accepts(const QList<AlsaRateRange>& ranges, double rate);

// The accepted rate closest to `rate` (on a tie the higher one), in whole
// hertz; nothing when there are no ranges.
std::optional<unsigned> nearestAccepted(const QList<AlsaRateRange>& ranges, double rate);

} // namespace AudioSampleRateChoice

} // namespace vesk
