/*
 * Passes a whole TapParameters between threads as separate atomic 32-bit words under a sequence
 * count. A write encodes the full set but stores only the slot ranges of the chosen groups,
 * between two increments of the generation. A read copies all slots and decodes them only if the
 * generation was even before the copy and the same after it. The two conversions must agree slot
 * for slot, and the slots of a group must stay next to each other, because a range selects them.
 */
#include "playback/tap/TapParameterBlock.h"

#include <bit>

namespace vesk::tap {

namespace {

// Slot layout: each value as a 32-bit word (floats by their bit pattern,
// flags as 0 or 1).
constexpr int kEqualizerEnabledSlot = 0;
constexpr int kPreampSlot = 1;
constexpr int kBandGainsSlot = 2;
constexpr int kCrossfeedEnabledSlot = kBandGainsSlot + kEqualizerBandCount; // 33
constexpr int kCrossfeedAmountSlot = kCrossfeedEnabledSlot + 1;
constexpr int kCrossfeedCutoffSlot = kCrossfeedEnabledSlot + 2;
constexpr int kDitherEnabledSlot = kCrossfeedEnabledSlot + 3; // 36
constexpr int kBitDepthSlot = kDitherEnabledSlot + 1;
constexpr int kNoiseShapingSlot = kDitherEnabledSlot + 2;
constexpr int kMixerEnabledSlot = kDitherEnabledSlot + 3; // 39
constexpr int kInputMapSlot = kMixerEnabledSlot + 1;
constexpr int kGainsSlot = kInputMapSlot + kMixerChannelCount;
constexpr int kMutesSlot = kGainsSlot + kMixerChannelCount;
constexpr int kSolosSlot = kMutesSlot + kMixerChannelCount;
constexpr int kPolaritySlot = kSolosSlot + kMixerChannelCount;
constexpr int kEndSlot = kPolaritySlot + kMixerChannelCount;
// With 8 mixer channels this is 40 + 5 * 8. It has to equal kSlotCount in the class, which sizes
// the atomics and the local copies, so a new parameter changes both numbers as well as encode and
// decode.
static_assert(kEndSlot == 80);

// Holds the slots from `first` up to, but not including, `end`. The ranges below join without
// gaps, so a write of all groups stores each slot once.
struct SlotRange {
    TapParameterGroup group;
    int first;
    int end;
};
constexpr SlotRange kGroupRanges[] = {
    {TapParameterGroup::equalizer, kEqualizerEnabledSlot, kCrossfeedEnabledSlot},
    {TapParameterGroup::crossfeed, kCrossfeedEnabledSlot, kDitherEnabledSlot},
    {TapParameterGroup::dither, kDitherEnabledSlot, kMixerEnabledSlot},
    {TapParameterGroup::mixer, kMixerEnabledSlot, kEndSlot},
};

uint32_t word(float value) { return std::bit_cast<uint32_t>(value); }
uint32_t word(bool value) { return value ? 1u : 0u; }
float floatOf(uint32_t w) { return std::bit_cast<float>(w); }

void encode(const TapParameters& p, uint32_t* s)
{
    s[kEqualizerEnabledSlot] = word(p.equalizerEnabled);
    s[kPreampSlot] = word(p.preampDB);
    for (int i = 0; i < kEqualizerBandCount; ++i)
        s[kBandGainsSlot + i] = word(p.bandGainsDB[i]);
    s[kCrossfeedEnabledSlot] = word(p.crossfeedEnabled);
    s[kCrossfeedAmountSlot] = word(p.crossfeedAmount);
    s[kCrossfeedCutoffSlot] = word(p.crossfeedCutoffHz);
    s[kDitherEnabledSlot] = word(p.ditherEnabled);
    s[kBitDepthSlot] = p.targetBitDepth;
    s[kNoiseShapingSlot] = word(p.noiseShaping);
    s[kMixerEnabledSlot] = word(p.channelMixerEnabled);
    for (int i = 0; i < kMixerChannelCount; ++i) {
        s[kInputMapSlot + i] = p.inputMap[i];
        s[kGainsSlot + i] = word(p.gainsDB[i]);
        s[kMutesSlot + i] = word(p.mutes[i]);
        s[kSolosSlot + i] = word(p.solos[i]);
        s[kPolaritySlot + i] = word(p.polarityInverted[i]);
    }
}

void decode(const uint32_t* s, TapParameters& p)
{
    p.equalizerEnabled = s[kEqualizerEnabledSlot] != 0;
    p.preampDB = floatOf(s[kPreampSlot]);
    for (int i = 0; i < kEqualizerBandCount; ++i)
        p.bandGainsDB[i] = floatOf(s[kBandGainsSlot + i]);
    p.crossfeedEnabled = s[kCrossfeedEnabledSlot] != 0;
    p.crossfeedAmount = floatOf(s[kCrossfeedAmountSlot]);
    p.crossfeedCutoffHz = floatOf(s[kCrossfeedCutoffSlot]);
    p.ditherEnabled = s[kDitherEnabledSlot] != 0;
    p.targetBitDepth = s[kBitDepthSlot];
    p.noiseShaping = floatOf(s[kNoiseShapingSlot]);
    p.channelMixerEnabled = s[kMixerEnabledSlot] != 0;
    for (int i = 0; i < kMixerChannelCount; ++i) {
        p.inputMap[i] = s[kInputMapSlot + i];
        p.gainsDB[i] = floatOf(s[kGainsSlot + i]);
        p.mutes[i] = s[kMutesSlot + i] != 0;
        p.solos[i] = s[kSolosSlot + i] != 0;
        p.polarityInverted[i] = s[kPolaritySlot + i] != 0;
    }
}

} // namespace

// Stores the defaults, so a reader that starts with kNoGeneration gets valid parameters from its
// first read even if nothing was written before.
TapParameterBlock::TapParameterBlock()
{
    uint32_t initial[kSlotCount];
    encode(TapParameters {}, initial);
    for (int i = 0; i < kSlotCount; ++i)
        m_slots[i].store(initial[i]);
}

void TapParameterBlock::write(const TapParameters& p, TapParameterGroup groups)
{
    uint32_t values[kSlotCount];
    // Encoding before taking the lock keeps the time with an odd generation down to the stores
    // themselves. Fields of `p` outside the chosen groups are encoded too, but go no further.
    encode(p, values);
    std::lock_guard lock(m_writerLock);
    m_generation.fetch_add(1); // odd: a writer is inside
    for (const SlotRange& range : kGroupRanges) {
        if ((static_cast<uint32_t>(groups) & static_cast<uint32_t>(range.group)) == 0)
            continue;
        // The default sequentially consistent order matters here: a reader that sees one of these
        // new values also sees the odd generation when it checks again, and drops its copy.
        // Relaxed operations would let a mixed copy pass.
        for (int i = range.first; i < range.end; ++i)
            m_slots[i].exchange(values[i]);
    }
    m_generation.fetch_add(1); // even again: stable
}

void TapParameterBlock::copySlots(uint32_t* into) const
{
    for (int i = 0; i < kSlotCount; ++i)
        into[i] = m_slots[i].load();
}

TapParameterBlock::ReadResult TapParameterBlock::read(
    uint32_t appliedGeneration, TapParameters& out, uint32_t& generation) const
{
    // kNoGeneration is odd and so never equals a stable generation, which makes it a request for a
    // full read. An odd count here returns at once, and the caller gets its chance at the next
    // call.
    uint32_t g = m_generation.load();
    if ((g & 1u) != 0 || g == appliedGeneration)
        return ReadResult::unchanged;
    uint32_t copy[kSlotCount];
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            g = m_generation.load();
            if ((g & 1u) != 0)
                return ReadResult::inconsistent;
        }
        copySlots(copy);
        // If g was 4 and a writer finished during the copy, this load gives 6 and the copy is
        // dropped. The second attempt starts from 6. `out` and `generation` are assigned only
        // after a match, so the caller's old values survive the other results.
        if (m_generation.load() == g) {
            decode(copy, out);
            generation = g;
            return ReadResult::updated;
        }
    }
    return ReadResult::inconsistent;
}

} // namespace vesk::tap
