#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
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
        // Who made it, as a URI: the maintainer's node, else the author's
        // home page, else their mail address (empty when none is given).
        QString authorURI;
        // "minor.micro" of the plug-in's version (empty when not given).
        QString version;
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
    // The value of a control input by its symbol, as last set.
    std::optional<float> controlValue(const QString& symbol) const;
    // The same by port index (a plug-in window's writes).
    bool setControlAt(uint32_t port, float value);
    // The latest value of a control port (input: as last set; output: as
    // the plug-in last reported it); nothing for other ports.
    std::optional<float> controlValueAt(uint32_t port) const;
    uint32_t portCount() const;
    std::optional<uint32_t> portIndex(const QString& symbol) const;

    // The plug-in's state (its control values and whatever it keeps itself)
    // as Turtle. Any non-real-time thread; may run while the effect plays.
    VeskResult<QString> saveState() const;
    // Puts back a state `saveState` gave for the same plug-in. Only before
    // the effect is handed to the real-time thread: plug-ins may not restore
    // while they run. A state of another plug-in or text that does not read
    // as one fails and changes nothing.
    VeskStatus restoreState(const QString& turtle);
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
