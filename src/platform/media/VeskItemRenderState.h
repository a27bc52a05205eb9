#pragma once

#include "VeskAudioTap.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vesk {

// A tap as handed to the render thread: the box is created and destroyed on
// the main thread; the render thread only prepares, processes and unprepares.
struct VeskTapBox {
    std::shared_ptr<VeskAudioTap> tap; // null: no tap
    bool prepared = false;
};

// What the main thread, an item's decoder thread and the render thread share
// about one player item. Every field is an atomic or is touched by the render
// thread alone, as marked.
struct VeskItemRenderState {
    ~VeskItemRenderState()
    {
        delete pendingTap.exchange(nullptr);
        // The render thread has let go: every stream of the item is gone.
        if (activeTap && activeTap->prepared && activeTap->tap)
            activeTap->tap->unprepare();
        delete activeTap;
    }

    // Main thread → render thread: the item's own level, a factor on the
    // player's volume for every frame of this item (see
    // VeskPlayerItem::setGain).
    std::atomic<float> gain{1.0f};

    // Main thread → render thread: the tap to use from the next buffer on.
    std::atomic<VeskTapBox*> pendingTap{nullptr};
    // Render thread only.
    VeskTapBox* activeTap = nullptr;

    // Render thread → main thread. Where the item's current run of audio began
    // in the sink's frame count, and at which item time; written under a
    // sequence count (odd while writing).
    std::atomic<uint32_t> startSequence{0};
    std::atomic<int64_t> startSinkFrame{-1};
    std::atomic<double> startSeconds{0.0};
    // Serial of the stream the render thread last started playing.
    std::atomic<uint64_t> enteredSerial{0};
    // Sink frame just after the item's last frame; -1 until it has ended.
    std::atomic<int64_t> endSinkFrame{-1};
    // The render thread found the item's buffer empty before its end.
    std::atomic<bool> starved{false};

    struct Start {
        int64_t sinkFrame = -1;
        double seconds = 0;
    };

    // Render thread.
    void publishStart(int64_t sinkFrame, double seconds)
    {
        const uint32_t sequence = startSequence.load(std::memory_order_relaxed);
        startSequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        startSinkFrame.store(sinkFrame, std::memory_order_relaxed);
        startSeconds.store(seconds, std::memory_order_relaxed);
        startSequence.store(sequence + 2, std::memory_order_release);
    }

    // Any thread.
    Start readStart() const
    {
        for (;;) {
            const uint32_t before = startSequence.load(std::memory_order_acquire);
            Start start{startSinkFrame.load(std::memory_order_relaxed), startSeconds.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && startSequence.load(std::memory_order_relaxed) == before)
                return start;
        }
    }
};

} // namespace vesk
