#pragma once

#include "core/VeskCueSheet.h"
#include "dsd/VeskDSDConversionReport.h"
#include "dsd/VeskDSDFileInfo.h"

#include <QString>

#include <cstdint>

namespace vesk {

// The texts of the CUE & Codecs tab.
namespace CueCodecsText {

// The sheet's title, or its file's name when the title is empty.
QString sheetHeading(const VeskCueSheet& sheet);
// "07  Title": the number padded to two digits, never cut.
QString trackFirstLine(const VeskCueTrack& track);
// "Performer • INDEX 01 01:00.000 • image.flac".
QString trackSecondLine(const VeskCueTrack& track);
// Seconds of the track's INDEX 01; 0 without one.
double indexOneSeconds(const VeskCueTrack& track);

// 64 × (rate ÷ 2822400), at least 64.
std::int64_t dsdMultiple(std::int64_t sampleRate);
// The DoP carrier's rate: the DSD rate ÷ 16.
std::int64_t dopCarrierRate(std::int64_t sampleRate);
// "DSD64 / 2822400 Hz".
QString dsdRateText(std::int64_t sampleRate);
// "176400 Hz, 24-bit".
QString dopCarrierText(std::int64_t sampleRate);

// Operation results.
QString cueLoadedText(const VeskCueSheet& sheet);
QString pcmConversionText(const VeskDSDConversionReport& report);
QString dopExportText(const VeskDSDConversionReport& report);

} // namespace CueCodecsText
} // namespace vesk
