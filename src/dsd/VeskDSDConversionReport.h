#pragma once

#include <QString>

#include <cstdint>

namespace vesk {

// What a DSD conversion wrote.
struct VeskDSDConversionReport {
    QString outputPath;              // the standardized destination
    std::int64_t sourceRate = 0;     // DSD rate in Hz
    std::int64_t outputRate = 0;     // PCM: the output rate rounded to whole Hz; DoP: the carrier rate
    std::int64_t channels = 0;
    std::int64_t framesWritten = 0;  // PCM: sample frames; DoP: carrier frames

    friend bool operator==(const VeskDSDConversionReport&, const VeskDSDConversionReport&) = default;
};

} // namespace vesk
