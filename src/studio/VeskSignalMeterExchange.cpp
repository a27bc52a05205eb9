/*
 * Passes meter levels from a writing thread to readers through one slot per stage. Each store
 * takes a number from a shared count and leaves it in its slot as a stamp; zeroing only notes the
 * current count, and readers show silence for stamps at or below it. The three slots are read one
 * after another, so one result can mix levels from neighbouring stores.
 */
#include "VeskSignalMeterExchange.h"

namespace vesk {

void VeskSignalMeterExchange::setEnabled(bool enabled)
{
    // exchange() returns the old value, so repeating the current setting does not blank the
    // meters.
    if (m_enabled.exchange(enabled, std::memory_order_acq_rel) != enabled)
        zero();
}

void VeskSignalMeterExchange::zero()
{
    // With 7 stores made, stamps 1 to 7 are hidden and the next store, stamped 8, shows again.
    m_zeroedAt.store(m_stores.load(std::memory_order_acquire), std::memory_order_release);
}

void VeskSignalMeterExchange::store(VeskSignalMeterStage stage, const tap::StageLevel& left,
    const tap::StageLevel& right) noexcept
{
    if (!m_enabled.load(std::memory_order_acquire))
        return;
    Slot& slot = m_slots[size_t(stage)];
    // Adding 1 makes the first stamp 1, which leaves 0 to mean a slot that was never written.
    const uint64_t stamp = m_stores.fetch_add(1, std::memory_order_acq_rel) + 1;
    const uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Keeps the field writes below from becoming visible ahead of the odd count. The plain load
    // and store of the count rely on there being a single writer.
    std::atomic_thread_fence(std::memory_order_release);
    const tap::StageLevel* levels[2] = {&left, &right};
    for (int side = 0; side < 2; ++side) {
        auto* fields = &slot.fields[size_t(side * kFieldsPerLevel)];
        fields[0].store(levels[side]->rms, std::memory_order_relaxed);
        fields[1].store(levels[side]->peak, std::memory_order_relaxed);
        fields[2].store(levels[side]->truePeak, std::memory_order_relaxed);
        fields[3].store(levels[side]->clipping ? 1.0f : 0.0f, std::memory_order_relaxed);
    }
    slot.stamp.store(stamp, std::memory_order_relaxed);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

void VeskSignalMeterExchange::readSlot(const Slot& slot, tap::StageLevel& left, tap::StageLevel& right) const
{
    float copy[2 * kFieldsPerLevel];
    uint64_t stamp = 0;
    for (;;) {
        const uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        for (size_t i = 0; i < slot.fields.size(); ++i)
            copy[i] = slot.fields[i].load(std::memory_order_relaxed);
        stamp = slot.stamp.load(std::memory_order_relaxed);
        // Keeps the field reads above from moving past the second look at the count, which would
        // let a torn copy pass.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) == before)
            break;
    }
    // The enabled check also covers a store that passed its own check just before disabling and
    // took a stamp above the mark.
    if (stamp == 0 || stamp <= m_zeroedAt.load(std::memory_order_acquire) || !isEnabled()) {
        left = right = {};
        return;
    }
    tap::StageLevel* levels[2] = {&left, &right};
    for (int side = 0; side < 2; ++side) {
        const float* fields = copy + side * kFieldsPerLevel;
        *levels[side] = {fields[0], fields[1], fields[2], fields[3] != 0.0f};
    }
}

VeskSignalMeterValues VeskSignalMeterExchange::read(bool hasPostEffectsStage) const
{
    VeskSignalMeterValues values;
    readSlot(m_slots[0], values.inputLeft, values.inputRight);
    readSlot(m_slots[1], values.postLeft, values.postRight);
    readSlot(m_slots[2], values.outputLeft, values.outputRight);
    if (!hasPostEffectsStage) {
        values.postLeft = values.inputLeft;
        values.postRight = values.inputRight;
    }
    return values;
}

} // namespace vesk
