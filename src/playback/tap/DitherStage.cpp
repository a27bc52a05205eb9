/*
 * Seeds the per-channel generators and sets the step the per-sample code rounds to.
 */
#include "playback/tap/DitherStage.h"

#include "playback/AudioDSPConfiguration.h"

namespace vesk::tap {

DitherStage::DitherStage()
{
    // The multiplier is odd, so distinct channels get distinct seeds.
    for (uint32_t i = 0; i < kMaxProcessedChannels; ++i)
        m_generator[i] = ((i + 1) * 0x9E3779B9u) ^ 0x7F4A7C15u;
}

void DitherStage::configure(int64_t targetBitDepth, float noiseShaping)
{
    m_step = normalizedDitherBitDepth(targetBitDepth) == 16 ? 0x1p-15 : 0x1p-23;
    m_inverseStep = 1.0 / m_step;
    m_noiseShaping = normalizedNoiseShaping(noiseShaping);
}

} // namespace vesk::tap
