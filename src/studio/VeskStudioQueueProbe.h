#pragma once

#include "core/VeskResult.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <stop_token>
#include <vector>

namespace vesk {

// The files of a studio queue that can be played, with the time each ends.
struct VeskStudioQueueProbeResult {
    QStringList paths;           // accepted files, in input order
    std::vector<double> endTimes; // cumulative end of each, seconds
    double totalDuration = 0;
    int64_t skippedCount = 0;    // regular files that failed to open or broke the rules
};

// Opens each path (several at a time) and measures its length: what the
// container states, else by decoding it through. Paths that are not regular
// files are passed over uncounted; at most kMaximumCandidates regular files
// are examined. Fails with a Media-domain error when nothing is accepted, or
// with the cancellation error. Blocking; any thread.
namespace VeskStudioQueueProbe {

inline constexpr int kMaximumCandidates = 10'000;
inline constexpr int64_t kMaximumFrames = 0xFFFFFFFF000LL;
inline constexpr double kMinimumSampleRate = 8'000;
inline constexpr double kMaximumSampleRate = 768'000;
inline constexpr int kMaximumChannels = 128;

VeskResult<VeskStudioQueueProbeResult> probe(const QStringList& paths, std::stop_token stop);

// The sentence shown after "PCM queue failed: " when no file is usable.
QString noPlayableFileMessage();

} // namespace VeskStudioQueueProbe

} // namespace vesk
