#pragma once

#include "VeskDSDDecimator.h"

namespace vesk {

// The quick preview: the one-bit samples of each group of `factor` are
// averaged (+1 for a set bit, -1 for a clear one), smoothed by a one-pole
// low-pass (new state = mean × 0.18 + state × 0.82) and scaled by 0.92,
// limited to -1...1. A last, shorter group is averaged over its own length.
class VeskDSDPreviewDecimator final : public VeskDSDDecimator {
public:
    VeskDSDPreviewDecimator(const VeskDSDFileInfo& info, int factor, VeskPcmSink sink);

    VeskStatus consume(const VeskDSDByteFrames& frames) override;
    VeskStatus finish() override;

private:
    VeskStatus emit(int groupLength);

    int m_factor;
    bool m_lsbFirst;
    std::vector<double> m_accumulators;
    std::vector<double> m_filters;
    int m_groupCount = 0;
};

} // namespace vesk
