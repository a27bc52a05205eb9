#pragma once

#include <cstdint>
#include <optional>

namespace vesk {

struct Track;

// A stretch of an audio file, in seconds of the file: what a CUE track
// plays of the image behind it. The start is finite and at least 0; the
// end, when present, is finite and after the start (absent: to the end of
// the file). Whoever reads a track's audio for the track itself (an
// analysis, a render) reads this stretch, as the player plays it.
struct VeskAudioSegment {
    double startSeconds = 0;
    std::optional<double> endSeconds;

    // A segment from bounds as tracks carry them: a start that is not
    // finite or below 0 counts as 0, an end that is not finite or not after
    // the start as absent.
    static VeskAudioSegment make(double startSeconds, std::optional<double> endSeconds);
    // The segment a track plays; none for a whole file.
    static std::optional<VeskAudioSegment> of(const Track& track);

    // The bounds in frames at `sampleRate`, rounded to the nearest frame as
    // the player rounds them; the end none when absent.
    std::int64_t startFrame(double sampleRate) const;
    std::optional<std::int64_t> endFrame(double sampleRate) const;

    friend bool operator==(const VeskAudioSegment&, const VeskAudioSegment&) = default;
};

} // namespace vesk
