/*
 * Collects PCM frames for the two decimators and picks the whole-number factor they divide the
 * rate by. A subclass fills slot() for its channels and calls commitFrame, which passes a full
 * block to the sink; its finish() has to call flush for a partial one.
 */
#include "VeskDSDDecimator.h"

#include "VeskDSDPlaybackDecimator.h"
#include "VeskDSDPreviewDecimator.h"

#include <cmath>

namespace vesk {

namespace {
constexpr double kDefaultRate = 176'400;
constexpr double kMinimumRequestedRate = 44'100;
} // namespace

VeskDSDDecimator::VeskDSDDecimator(int channels, VeskPcmSink sink)
    : m_channels(channels)
    , m_sink(std::move(sink))
    , m_block(std::size_t(channels), std::vector<float>(kBlockFrames))
    , m_pointers(std::size_t(channels))
{
}

std::unique_ptr<VeskDSDDecimator> VeskDSDDecimator::make(VeskDSDConversionQuality quality,
    const VeskDSDFileInfo& info, int factor, VeskPcmSink sink)
{
    if (quality == VeskDSDConversionQuality::preview)
        return std::make_unique<VeskDSDPreviewDecimator>(info, factor, std::move(sink));
    return std::make_unique<VeskDSDPlaybackDecimator>(info, factor, std::move(sink));
}

int VeskDSDDecimator::factorFor(std::int64_t dsdRate, double requestedRate)
{
    // NaN and infinity fail the test and take the default.
    const double target = std::isfinite(requestedRate) && requestedRate >= kMinimumRequestedRate ? requestedRate
                                                                                                  : kDefaultRate;
    const double factor = std::round(double(dsdRate) / target);
    // The cap keeps the conversion to int in range.
    return factor < 9 ? kMinimumFactor : int(std::min(factor, 1.0e9));
}

VeskStatus VeskDSDDecimator::commitFrame()
{
    if (++m_filled == kBlockFrames)
        return flush();
    return {};
}

VeskStatus VeskDSDDecimator::flush()
{
    // Spares the sink a call with zero frames.
    if (m_filled == 0)
        return {};
    for (int c = 0; c < m_channels; ++c)
        m_pointers[std::size_t(c)] = m_block[std::size_t(c)].data();
    const int frames = m_filled;
    // Updated before the sink runs, so framesWritten includes a block whose sink call fails.
    m_filled = 0;
    m_framesWritten += frames;
    return m_sink(m_pointers.data(), frames);
}

} // namespace vesk
