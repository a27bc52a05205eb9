#pragma once

#include "VeskSignalMeterExchange.h"

#include "platform/media/VeskAudioTap.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vesk {

namespace lv2 {
class Lv2Effect;
}

// The studio path's stage after the queue's files are joined and before
// volume: input meter → effects → post-effects meter → output meter. Meters
// measure blocks of 1024 frames gathered across calls, channel 0 as left and
// channel 1 as right (a mono path reads the same on both). Runs on the
// output thread: no allocation (buffers are sized at construction for the
// largest channel count), no lock.
class VeskStudioOutputStage final : public VeskAudioTap {
public:
    static constexpr int kMeterBlockFrames = 1024;
    static constexpr int kMaximumChannels = 8;

    explicit VeskStudioOutputStage(std::shared_ptr<VeskSignalMeterExchange> meters);

    // Whether a post-effects stage is in the path (an effect is loaded).
    void setHasPostEffectsStage(bool present) { m_hasPostEffects.store(present, std::memory_order_release); }
    bool hasPostEffectsStage() const { return m_hasPostEffects.load(std::memory_order_acquire); }

    static constexpr int kSlots = 3;
    // Main thread: puts `effect` (null: none) in `slot` and returns the
    // effect it held once the output thread can no longer be using it.
    std::unique_ptr<lv2::Lv2Effect> replaceEffect(int slot, std::unique_ptr<lv2::Lv2Effect> effect);

    void prepare(const VeskAudioFormat& format, int maxFrames) override;
    void process(void* interleavedSamples, int frames) override;
    void unprepare() override;

private:
    struct BlockGatherer {
        std::vector<float> samples;
        int filled = 0;
    };
    void gather(BlockGatherer& block, const float* samples, int frames, VeskSignalMeterStage stage,
        VeskSignalMeterStage alsoStage, bool alsoWanted) noexcept;

    std::shared_ptr<VeskSignalMeterExchange> m_meters;
    std::array<std::atomic<lv2::Lv2Effect*>, kSlots> m_effects{};
    std::atomic<bool> m_inProcess{false};
    double m_sampleRate = 0;
    std::atomic<bool> m_hasPostEffects{false};
    int m_channels = 0;
    BlockGatherer m_inputBlock;
    BlockGatherer m_outputBlock;
};

} // namespace vesk
