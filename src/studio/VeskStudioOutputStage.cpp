/*
 * Runs each interleaved float block through the effect slots in place and measures its level
 * before and after them. The output thread drives process(), while replaceEffect() swaps slot
 * pointers from the main thread; the handover between the two rests on m_effects and m_inProcess.
 * prepare() has to come first, because process() returns at once while m_channels is still 0.
 */
#include "VeskStudioOutputStage.h"

#include "platform/lv2/Lv2Effect.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace vesk {

VeskStudioOutputStage::VeskStudioOutputStage(std::shared_ptr<VeskSignalMeterExchange> meters)
    : m_meters(std::move(meters))
{
    m_inputBlock.samples.assign(size_t(kMeterBlockFrames) * kMaximumChannels, 0.0f);
    m_outputBlock.samples.assign(size_t(kMeterBlockFrames) * kMaximumChannels, 0.0f);
}

std::unique_ptr<lv2::Lv2Effect> VeskStudioOutputStage::replaceEffect(int slot, std::unique_ptr<lv2::Lv2Effect> effect)
{
    // The exchange must come before the flag is read, mirroring process(), which raises the flag
    // before it loads a slot. In the single order of sequentially consistent operations, either
    // process() sees the new pointer or this loop sees the flag raised. Weaker ordering could let
    // both sides miss each other, and the caller would free an effect still in use.
    lv2::Lv2Effect* old = m_effects[size_t(slot)].exchange(effect.release(), std::memory_order_seq_cst);
    // A process() that began before the exchange may still hold the old one.
    while (m_inProcess.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    return std::unique_ptr<lv2::Lv2Effect>(old);
}

void VeskStudioOutputStage::prepare(const VeskAudioFormat& format, int)
{
    // These are plain fields that process() reads, so this must not overlap a running process().
    m_sampleRate = format.sampleRate;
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
        // A call may fill part of a block or several. With 1000 frames held and 600 arriving, the
        // first pass takes 24 and measures, and the second takes 576, which stay for the next
        // call.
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
    if (m_channels == 0 || frames <= 0)
        return;
    // Read once, so that a switch during the call cannot feed one gatherer and not the other.
    const bool metering = m_meters->isEnabled();
    if (metering)
        gather(m_inputBlock, samples, frames, VeskSignalMeterStage::input, VeskSignalMeterStage::input, false);
    m_inProcess.store(true, std::memory_order_seq_cst);
    for (auto& slot : m_effects) {
        lv2::Lv2Effect* effect = slot.load(std::memory_order_seq_cst);
        // An effect made for another format waits for a rebuild.
        if (effect && effect->channels() == m_channels && effect->sampleRate() == m_sampleRate)
            effect->process(samples, frames);
    }
    m_inProcess.store(false, std::memory_order_seq_cst);
    if (!metering)
        return;
    // The post-effects meter reads what leaves the effects, which is also
    // what the output meter reads.
    gather(m_outputBlock, samples, frames, VeskSignalMeterStage::output, VeskSignalMeterStage::postEffects,
        m_hasPostEffects.load(std::memory_order_acquire));
}

} // namespace vesk
