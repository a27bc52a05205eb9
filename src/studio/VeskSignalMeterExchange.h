#pragma once

#include "playback/tap/StageLevelMeasurement.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace vesk {

enum class VeskSignalMeterStage { input = 0, postEffects = 1, output = 2 };

// The six levels of the studio path: left and right at each stage.
struct VeskSignalMeterValues {
    tap::StageLevel inputLeft, inputRight;
    tap::StageLevel postLeft, postRight;
    tap::StageLevel outputLeft, outputRight;

    friend bool operator==(const VeskSignalMeterValues&, const VeskSignalMeterValues&) = default;
};

// Hands meter levels from the real-time thread to the main thread without a
// lock: each stage's pair is written under its own sequence count (odd while
// writing) and read again until a read sees an even, unchanged count.
// One writer (the output thread), any number of readers. Zeroing from the
// main thread hides every pair stored before it instead of writing into them.
class VeskSignalMeterExchange {
public:
    // Main thread. A change of enablement zeroes the levels; while disabled
    // nothing is stored.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled.load(std::memory_order_acquire); }

    // Writer (real-time safe): replaces the stage's pair when enabled.
    void store(VeskSignalMeterStage stage, const tap::StageLevel& left, const tap::StageLevel& right) noexcept;

    // Reader. Without a post-effects stage in the path (no effect loaded),
    // the post-effects pair shows the input pair; with one, it shows what
    // that stage measured, silence included.
    VeskSignalMeterValues read(bool hasPostEffectsStage) const;

    // Main thread: every level reads as zero until the next store.
    void zero();

private:
    static constexpr int kFieldsPerLevel = 4;
    struct Slot {
        std::atomic<uint32_t> sequence{0};
        std::atomic<uint64_t> stamp{0}; // store count when written
        std::array<std::atomic<float>, 2 * kFieldsPerLevel> fields{};
    };

    void readSlot(const Slot& slot, tap::StageLevel& left, tap::StageLevel& right) const;

    std::array<Slot, 3> m_slots;
    std::atomic<uint64_t> m_stores{0};
    std::atomic<uint64_t> m_zeroedAt{0};
    std::atomic<bool> m_enabled{false};
};

} // namespace vesk
