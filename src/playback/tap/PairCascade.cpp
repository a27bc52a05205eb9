/*
 * Picks the widest instruction set the processor runs, lays the band coefficients out lane by lane
 * for the wavefront kernels, and looks after the filter memories between buffers. The kernels read
 * and write the same flat arrays at either vector width. A changed instruction set must be
 * followed by configure before the next buffer, because the kernel's vector count is derived
 * there.
 */
#include "playback/tap/PairCascade.h"

#include "playback/tap/TapLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk::tap {

namespace {

#if VESK_TAP_WIDE_VECTORS && defined(__clang__)
// The features VESK_TAP_TARGET_V3 and _V4 are built for.
bool supportsTargetV3()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi")
        && __builtin_cpu_supports("bmi2");
}

bool supportsTargetV4()
{
    return supportsTargetV3() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd")
        && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq")
        && __builtin_cpu_supports("avx512vl");
}
#elif VESK_TAP_WIDE_VECTORS
bool supportsTargetV3() { return __builtin_cpu_supports("x86-64-v3"); }
bool supportsTargetV4() { return __builtin_cpu_supports("x86-64-v4"); }
#endif

} // namespace

PairCascade::InstructionSet PairCascade::bestInstructionSet()
{
#if VESK_TAP_WIDE_VECTORS
    // Needed where a cascade is constructed during static initialisation, possibly before the
    // runtime has filled in the processor's features.
    __builtin_cpu_init();
    if (supportsTargetV4())
        return InstructionSet::wide;
    if (supportsTargetV3())
        return InstructionSet::fused;
#endif
    return InstructionSet::plain;
}

PairCascade::PairCascade()
    : m_isa(bestInstructionSet())
{
}

void PairCascade::setInstructionSet(InstructionSet set)
{
    // Relies on the enumerators running from narrowest to widest: wide asked of a processor that
    // only has fused gives fused.
    m_isa = std::min(set, bestInstructionSet());
}

void PairCascade::configure(double preampGain, const BiquadCoefficients* coefficients, int bandCount)
{
    m_v.preamp = preampGain;
    const int bandsPerRunnerVector = m_isa == InstructionSet::wide ? 4 : kBandsPerVector;
    // Both counts round up: 5 bands take 2 vectors of 8 lanes, but 3 of 4 lanes. With no bands
    // both are 0, and process applies only the preamp and the post stage.
    m_runnerVectors = (bandCount + bandsPerRunnerVector - 1) / bandsPerRunnerVector;
    m_v.vectorCount = (bandCount + kBandsPerVector - 1) / kBandsPerVector;
    for (int lane = 0; lane < kMaxVectors * kLanes; ++lane) {
        const int k = lane / 2;
        // Padding bands are exact pass-throughs.
        const BiquadCoefficients c = k < bandCount ? coefficients[k] : BiquadCoefficients {};
        m_v.b0[lane] = c.b0;
        m_v.b1[lane] = c.b1;
        m_v.b2[lane] = c.b2;
        m_v.a1[lane] = c.a1;
        m_v.a2[lane] = c.a2;
        m_v.band[lane] = k;
    }
    // The old memories belong to the previous coefficients and positions; a caller that wants to
    // keep some must read them before configure and set them afterwards.
    reset();
}

// Lane 2k + c holds position k's memories for channel c.
BiquadState PairCascade::state(int position, int channel) const
{
    const int lane = 2 * position + channel;
    return {m_v.s1[lane], m_v.s2[lane]};
}

void PairCascade::setState(int position, int channel, const BiquadState& state)
{
    const int lane = 2 * position + channel;
    m_v.s1[lane] = state.s1;
    m_v.s2[lane] = state.s2;
}

void PairCascade::reset()
{
    std::memset(m_v.s1, 0, sizeof m_v.s1);
    std::memset(m_v.s2, 0, sizeof m_v.s2);
}

void PairCascade::clearIfNotFinite()
{
    // Runs once per buffer. A single bad lane clears every band of both channels, since a
    // non-finite memory would otherwise feed back into later buffers.
    bool finite = true;
    for (int lane = 0; lane < m_v.vectorCount * kLanes; ++lane)
        finite = finite && std::isfinite(m_v.s1[lane]) && std::isfinite(m_v.s2[lane]);
    if (!finite) [[unlikely]]
        reset();
}

} // namespace vesk::tap
