#pragma once

#include "VeskSRCConfiguration.h"

#include "core/VeskAudioSegment.h"
#include "core/VeskResult.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

namespace vesk {

// Renders one audio file into a 32-bit float CAF file at another sample rate
// with libsoxr, and puts it at the destination in one atomic step.
//
// One request at a time: a second caller waits for the first. Blocking; run
// it off the main thread. The source is decoded on a thread of its own a few
// chunks ahead, while the calling thread converts and writes. Cancellation through `stop` is seen per chunk and
// per converter pass, and before the commit; the destination then stays as
// it was and no staging file is left behind.
class VeskMasteringSRC {
public:
    static constexpr int kInputChunkFrames = 32'768;
    static constexpr int64_t kMinimumOutputFrames = 8'192;
    static constexpr int64_t kMaximumOutputFrames = 524'288;
    // The output buffer never grows past this, whatever the channel count.
    static constexpr int64_t kMaximumOutputBufferBytes = int64_t(16) << 20;
    static constexpr int kMaximumChannels = 128;
    static constexpr const char* kStagingPrefix = ".vesk-src-";

    // Frames of the output buffer for a conversion between these rates.
    static int64_t outputBufferFrames(double inputRate, double outputRate, int channels);

    // Whether `source` and `destination` name the same file: the same path,
    // the same (device, inode), or, for a destination not there yet, the same
    // real folder and name as the source.
    static bool sourceEqualsDestination(const QString& source, const QString& destination);

    // Converts `source` into `destination` (created or replaced). The result
    // has round(frames × output rate / input rate) frames at
    // `configuration.targetSampleRate` (the source's rate when 0) and the
    // source's channels.
    VeskStatus render(const QString& source, const QString& destination, const VeskSRCConfiguration& configuration,
        std::stop_token stop = {});
    // The same for `segment` of the source alone (a CUE track's), taken
    // from its first frame to its end exactly as the player plays it.
    VeskStatus render(const QString& source, const QString& destination, const VeskSRCConfiguration& configuration,
        const std::optional<VeskAudioSegment>& segment, std::stop_token stop = {});

private:
    std::mutex m_serial;
};

} // namespace vesk
