#pragma once

#include <cstdint>
#include <optional>

namespace vesk {

// Times as Now Playing shows them: relative to a CUE segment when the track
// is one, so a segment shows its own length.
struct NowPlayingTimes {
    double elapsedSeconds = 0;
    double lengthSeconds = 0; // 0: unknown
};

// From an item time and the item's duration (seconds of the file), for a
// track whose segment starts at `segmentStart` (negative counts as 0) and
// ends at `segmentEnd` (used when finite and after the start; else the
// duration ends it). Past the end, the elapsed time is the length.
NowPlayingTimes segmentRelativeTimes(double itemTime, double itemDuration, std::optional<double> segmentStart,
    std::optional<double> segmentEnd);

// Whole seconds of an elapsed time, bounded to 2^62.
int64_t nowPlayingWholeSeconds(double elapsedSeconds);

// Whether the elapsed time is worth sending again after a regular tick:
// while playing when it moved 15 s or more from what was last sent (the
// desktop extrapolates in between), while not playing whenever the whole
// second changed.
bool shouldResendNowPlayingElapsed(bool playing, std::optional<int64_t> lastSentSecond, int64_t wholeSecond);

} // namespace vesk
