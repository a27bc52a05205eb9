#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace vesk::lv2 {

// An LV2 effect instantiated for a path of 1 to 8 interleaved channels: a
// plug-in with one audio input and output runs once per front channel (left
// and right; a mono path uses one), one with two inputs and outputs runs on
// the front pair. Further channels pass through unchanged.
//
// Made and destroyed on a non-real-time thread; process() runs on the
// real-time thread and never allocates, locks or blocks. Controls and the
// bypass may be set from any thread (they reach the plug-in at the next
// block).
class Lv2Effect {
public:
    static constexpr int kMaximumBlockFrames = 4096;

    struct Description {
        QString uri;
        QString name;
        QString author;
        int audioInputs = 0;
        int audioOutputs = 0;
        bool hasEventInput = false;
        bool hasEnabledPort = false; // the plug-in bypasses itself
    };

    // Errors: Media domain with a sentence naming the plug-in.
    static VeskResult<std::unique_ptr<Lv2Effect>> create(const QString& uri, double sampleRate, int channels);
    ~Lv2Effect();
    Lv2Effect(const Lv2Effect&) = delete;
    Lv2Effect& operator=(const Lv2Effect&) = delete;

    const Description& description() const;
    double sampleRate() const;
    int channels() const;

    // A control input by its symbol; false when there is none.
    bool setControl(const QString& symbol, float value);
    void setBypassed(bool bypassed) { m_bypassed.store(bypassed, std::memory_order_release); }
    bool isBypassed() const { return m_bypassed.load(std::memory_order_acquire); }

    // Runs the effect in place over `frames` interleaved frames.
    void process(float* interleaved, int frames) noexcept;

private:
    struct Impl;
    explicit Lv2Effect(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
    std::atomic<bool> m_bypassed{false};
};

// Effect plug-ins installed on the system that a slot can hold: 1 or 2 audio
// inputs and as many outputs, and no required feature beyond those hosted.
std::vector<Lv2Effect::Description> availableEffects();

} // namespace vesk::lv2
