/*
 * Feeds the level meters from the audio stream and leaves the samples unchanged. Each process call
 * hands the same buffer to two gatherers, which collect frames into blocks of kMeterBlockFrames
 * and store a left and a right level whenever a block fills. A partly filled block carries over to
 * the next call; prepare and unprepare discard it. Nothing is gathered while the meters are
 * disabled.
 */
#include "VeskStudioOutputStage.h"

#include <algorithm>
#include <cstring>

namespace vesk {

VeskStudioOutputStage::VeskStudioOutputStage(std::shared_ptr<VeskSignalMeterExchange> meters)
    : m_meters(std::move(meters))
{
    // Sized for the largest channel count prepare can set, so gather can copy without allocating.
    m_inputBlock.samples.assign(size_t(kMeterBlockFrames) * kMaximumChannels, 0.0f);
    m_outputBlock.samples.assign(size_t(kMeterBlockFrames) * kMaximumChannels, 0.0f);
}

void VeskStudioOutputStage::prepare(const VeskAudioFormat& format, int)
{
    m_channels = std::clamp(format.channels, 1, kMaximumChannels);
    m_inputBlock.filled = 0;
    m_outputBlock.filled = 0;
}

void VeskStudioOutputStage::unprepare()
{
    m_inputBlock.filled = 0;
    m_outputBlock.filled = 0;
}

void VeskStudioOutputStage::gather(BlockGatherer& block, const float* samples, int frames, VeskSignalMeterStage stage,
    VeskSignalMeterStage alsoStage, bool alsoWanted) noexcept
{
    const size_t channels = size_t(m_channels);
    while (frames > 0) {
        // Takes no more than the block has room for: with room for 100 frames and 250 given, 100
        // are copied and 150 remain for the next round.
        const int taken = std::min(frames, kMeterBlockFrames - block.filled);
        std::memcpy(block.samples.data() + size_t(block.filled) * channels, samples,
            size_t(taken) * channels * sizeof(float));
        block.filled += taken;
        samples += size_t(taken) * channels;
        frames -= taken;
        if (block.filled < kMeterBlockFrames)
            break;
        block.filled = 0;
        const float* data = block.samples.data();
        const tap::StageLevel left = tap::measureStageLevel(data, kMeterBlockFrames, m_channels);
        // Samples are interleaved, so data + 1 starts at the second channel. Mono has none, and
        // its one level is stored for both sides.
        const tap::StageLevel right = m_channels > 1 ? tap::measureStageLevel(data + 1, kMeterBlockFrames, m_channels)
                                                     : left;
        m_meters->store(stage, left, right);
        if (alsoWanted)
            m_meters->store(alsoStage, left, right);
    }
}

void VeskStudioOutputStage::process(void* interleavedSamples, int frames)
{
    auto* samples = static_cast<float*>(interleavedSamples);
    if (m_channels == 0 || frames <= 0 || !m_meters->isEnabled())
        return;
    gather(m_inputBlock, samples, frames, VeskSignalMeterStage::input, VeskSignalMeterStage::input, false);
    // Effects run here, in place. The post-effects meter reads what leaves
    // them, which is also what the output meter reads.
    gather(m_outputBlock, samples, frames, VeskSignalMeterStage::output, VeskSignalMeterStage::postEffects,
        m_hasPostEffects.load(std::memory_order_acquire));
}

} // namespace vesk
