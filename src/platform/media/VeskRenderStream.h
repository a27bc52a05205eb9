#pragma once

#include "VeskItemRenderState.h"
#include "VeskSpscRing.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vesk {

// One continuous run of an item's decoded audio (from a start or a seek to
// its end), in the output format: the item's decoder thread writes it, the
// render thread reads it. Lifetime: shared by the decoder thread and the
// player's main thread; the render thread only borrows it between being
// handed it and retiring it.
struct VeskRenderStream {
    VeskRenderStream(std::shared_ptr<VeskItemRenderState> state, uint64_t serial, int sampleRate, int channels,
        size_t capacityFrames, double startSeconds)
        : item(std::move(state))
        , serial(serial)
        , sampleRate(sampleRate)
        , channels(channels)
        , startSeconds(startSeconds)
        , samples(capacityFrames * size_t(channels))
    {
    }

    const std::shared_ptr<VeskItemRenderState> item;
    const uint64_t serial;                 // the item's request that made this run
    const int sampleRate;
    const int channels;
    const double startSeconds;             // item time of the first frame
    VeskSpscRing<float> samples;           // interleaved
    std::atomic<bool> finished{false};     // the producer wrote its last frame
    std::atomic<bool> abandoned{false};    // nobody will read more: stop producing
    std::atomic<bool> failed{false};       // ended by a read error, not the true end
    // Frames of this run that may be played (an end set after decoding ran
    // past it); the main thread may lower it at any time.
    std::atomic<int64_t> frameLimit{INT64_MAX};
    // End changes asked for while this run plays, and how many of them the
    // producer has applied: while some wait, a finished run is not at its
    // end yet (the new end may be later). Changes are asked for under the
    // producer's lock; `endChangesApplied` is stored after `finished`.
    std::atomic<uint64_t> endChangesAsked{0};
    std::atomic<uint64_t> endChangesApplied{0};
    int64_t consumedFrames = 0;            // render thread only
};

} // namespace vesk
