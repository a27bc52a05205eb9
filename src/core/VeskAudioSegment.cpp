/*
 * Turns a track's optional bounds into a normalised stretch of a file, and that stretch into frame
 * numbers. of() decides whether there is a stretch at all, make() enforces the ranges, and both
 * frame methods share one rounding helper.
 */
#include "VeskAudioSegment.h"

#include "Track.h"

#include <cmath>
#include <limits>

namespace vesk {

namespace {

std::int64_t framesAt(double seconds, double sampleRate)
{
    const double frames = std::round(seconds * sampleRate);
    // The negated comparison also catches NaN, which must not reach the integer cast.
    if (!(frames > 0))
        return 0;
    // Past any file's length: read as "to the end".
    if (frames >= double(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(frames);
}

} // namespace

VeskAudioSegment VeskAudioSegment::make(double startSeconds, std::optional<double> endSeconds)
{
    VeskAudioSegment segment;
    segment.startSeconds = std::isfinite(startSeconds) && startSeconds > 0 ? startSeconds : 0;
    // Compared with the cleaned start: bounds of -5 and 3 give 0 to 3.
    if (endSeconds && std::isfinite(*endSeconds) && *endSeconds > segment.startSeconds)
        segment.endSeconds = endSeconds;
    return segment;
}

std::optional<VeskAudioSegment> VeskAudioSegment::of(const Track& track)
{
    if (!track.segmentStart && !track.segmentEnd)
        return std::nullopt;
    // Either bound alone is enough; a missing start counts as 0.
    return make(track.segmentStart.value_or(0), track.segmentEnd);
}

std::int64_t VeskAudioSegment::startFrame(double sampleRate) const
{
    return framesAt(startSeconds, sampleRate);
}

std::optional<std::int64_t> VeskAudioSegment::endFrame(double sampleRate) const
{
    if (!endSeconds)
        return std::nullopt;
    return framesAt(*endSeconds, sampleRate);
}

} // namespace vesk
