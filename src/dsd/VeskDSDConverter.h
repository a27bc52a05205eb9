#pragma once

#include "VeskDSDConversionReport.h"
#include "VeskDSDDecimator.h"

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <stop_token>

namespace vesk {

// Converts DSF and DFF files into 32-bit float PCM (CAF) or DoP 1.1 carriers
// (24-bit WAV). One conversion runs at a time per converter; the others wait.
// Each writes a hidden ".vesk-dsd-<UUID>" staging file in the destination's
// folder and commits it over the destination only when complete; any
// failure or cancellation removes the staging file and leaves an existing
// destination as it was. Refusals are VeskDSDParserError values; file errors
// pass through; `stop` is observed between reads and by the commit. Memory
// does not grow with the file. Blocking; any thread.
class VeskDSDConverter {
public:
    static constexpr const char* kStagingPrefix = ".vesk-dsd-";
    static constexpr double kPlaybackRate = 176'400;

    // PCM at the DSD rate divided by a whole factor near `requestedRate`
    // (see VeskDSDDecimator::factorFor), so the rate may be fractional.
    VeskResult<VeskDSDConversionReport> convertToPCM(const QString& source, const QString& destination,
        double requestedRate, VeskDSDConversionQuality quality = VeskDSDConversionQuality::preview,
        std::stop_token stop = {});
    // The DSD stream unchanged in a DoP carrier at a sixteenth of its rate.
    VeskResult<VeskDSDConversionReport> exportDoP(const QString& source, const QString& destination,
        std::stop_token stop = {});

    // ".vesk-dsd-<UUID>[.<extension>]" in the destination's folder, which is
    // created first and must be a real directory (not a symbolic link).
    static VeskResult<QString> makeStagingPath(const QString& destination);
    // Installs a complete staging file over the destination (replacing it).
    static VeskStatus commitConvertedFile(const QString& staging, const QString& destination);
    // The 44-byte header of a 24-bit integer PCM WAV file.
    static QByteArray makeWAVHeader(std::int64_t channels, std::int64_t sampleRate, std::uint32_t dataSize);

private:
    std::mutex m_lock;
};

} // namespace vesk
