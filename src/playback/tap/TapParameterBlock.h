#pragma once

#include "playback/tap/TapParameters.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vesk::tap {

// The parameter groups a writer may replace together.
enum class TapParameterGroup : uint32_t {
    equalizer = 1,
    crossfeed = 2,
    dither = 4,
    mixer = 8,
    all = 15,
};

// The parameters shared between the control thread (writers) and the
// real-time render thread (the one reader), exchanged with a sequence count:
// a writer takes a mutex that only writers use, makes `generation` odd,
// stores its slots and makes it even again. The reader never waits: it
// copies the slots between two reads of the generation and throws the copy
// away when a writer was inside, retrying once; a copy it keeps never mixes
// values of two writes.
class TapParameterBlock {
public:
    static constexpr uint32_t kInitialGeneration = 2;
    static constexpr uint32_t kNoGeneration = 0xFFFFFFFFu;

    TapParameterBlock();
    TapParameterBlock(const TapParameterBlock&) = delete;
    TapParameterBlock& operator=(const TapParameterBlock&) = delete;

    // Any thread but the render thread. Stores the groups' values of `p`.
    void write(const TapParameters& p, TapParameterGroup groups);

    enum class ReadResult {
        unchanged,    // the generation is `appliedGeneration`, or a writer is inside
        updated,      // `out` and `generation` hold a consistent new snapshot
        inconsistent, // writers interfered twice: keep the previous values
    };
    // Render thread only; lock-free and wait-free.
    ReadResult read(uint32_t appliedGeneration, TapParameters& out, uint32_t& generation) const;

private:
    static constexpr int kSlotCount = 80;

    void copySlots(uint32_t* into) const;

    std::mutex m_writerLock;
    std::atomic<uint32_t> m_generation {kInitialGeneration};
    std::atomic<uint32_t> m_slots[kSlotCount];
};

} // namespace vesk::tap
