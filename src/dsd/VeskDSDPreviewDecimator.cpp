/*
 * Makes a rough PCM preview by averaging groups of one-bit samples and smoothing the means.
 * consume adds up bits for all channels in step, so one group counter serves them all and a group
 * may span several runs; emit turns the sums into a frame and starts the next group. finish emits
 * what is left and then flushes.
 */
#include "VeskDSDPreviewDecimator.h"

#include <algorithm>

namespace vesk {

namespace {
constexpr double kInputWeight = 0.18;
constexpr double kStateWeight = 0.82;
constexpr double kOutputScale = 0.92;
} // namespace

VeskDSDPreviewDecimator::VeskDSDPreviewDecimator(const VeskDSDFileInfo& info, int factor, VeskPcmSink sink)
    : VeskDSDDecimator(int(info.channels), std::move(sink))
    , m_factor(factor)
    , m_lsbFirst(info.isLSBFirst)
    , m_accumulators(std::size_t(info.channels), 0.0)
    , m_filters(std::size_t(info.channels), 0.0)
{
}

VeskStatus VeskDSDPreviewDecimator::consume(const VeskDSDByteFrames& frames)
{
    const int channelCount = channels();
    for (std::int64_t f = 0; f < frames.count; ++f) {
        const int valid = frames.validBits(f);
        for (int g = 0; g < valid; ++g) {
            const unsigned mask = m_lsbFirst ? 1u << g : 0x80u >> g;
            for (int c = 0; c < channelCount; ++c)
                m_accumulators[std::size_t(c)] += (frames.at(c, f) & mask) ? 1.0 : -1.0;
            if (++m_groupCount == m_factor) {
                if (VeskStatus emitted = emit(m_factor); !emitted)
                    return emitted;
            }
        }
    }
    return {};
}

VeskStatus VeskDSDPreviewDecimator::emit(int groupLength)
{
    for (int c = 0; c < channels(); ++c) {
        double& filter = m_filters[std::size_t(c)];
        double& accumulator = m_accumulators[std::size_t(c)];
        // The weights add up to 1, so the state stays within -1...1. From rest, a group of ones
        // gives 0.18 and an output of 0.1656; a second gives 0.18 + 0.1476 = 0.3276.
        filter = accumulator / groupLength * kInputWeight + filter * kStateWeight;
        *slot(c) = float(std::clamp(filter * kOutputScale, -1.0, 1.0));
        accumulator = 0;
    }
    m_groupCount = 0;
    return commitFrame();
}

VeskStatus VeskDSDPreviewDecimator::finish()
{
    // An empty group is skipped, which also avoids dividing by zero.
    if (m_groupCount > 0) {
        if (VeskStatus emitted = emit(m_groupCount); !emitted)
            return emitted;
    }
    return flush();
}

} // namespace vesk
