#include "playback/tap/PairCascade.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace vesk::tap {

namespace {

using Sink = PairCascade::FrameSink;
using Vectors = PairCascade::Vectors;

template<int Width>
struct Lanes;
template<>
struct Lanes<4> {
    typedef double Vec __attribute__((vector_size(32)));
    typedef long long Mask __attribute__((vector_size(32)));
    static constexpr Mask kShift = {2, 3, 4, 5};
};
template<>
struct Lanes<8> {
    typedef double Vec __attribute__((vector_size(64)));
    typedef long long Mask __attribute__((vector_size(64)));
    static constexpr Mask kShift = {6, 7, 8, 9, 10, 11, 12, 13};
};

constexpr int kSinkGroupFrames = 16;

inline float finiteOrZero(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}

// One buffer through the wavefront, with `Count` vectors of `Width` lanes
// (Width / 2 bands of both channels each) held in registers throughout.
// Lane l of the flat arrays belongs to band l / 2, channel l % 2, so a
// vector's input is the previous step's output shifted by two lanes.
template<int Width, int Count>
[[gnu::always_inline]] inline void runBlock(Vectors& v, float* samples, int frames, int stride, Sink* sink)
{
    using Vec = typename Lanes<Width>::Vec;
    using Mask = typename Lanes<Width>::Mask;
    const Vec* b0 = reinterpret_cast<const Vec*>(v.b0);
    const Vec* b1 = reinterpret_cast<const Vec*>(v.b1);
    const Vec* b2 = reinterpret_cast<const Vec*>(v.b2);
    const Vec* a1 = reinterpret_cast<const Vec*>(v.a1);
    const Vec* a2 = reinterpret_cast<const Vec*>(v.a2);
    const Vec* band = reinterpret_cast<const Vec*>(v.band);
    Vec s1[Count], s2[Count], y[Count];
    for (int i = 0; i < Count; ++i) {
        s1[i] = reinterpret_cast<const Vec*>(v.s1)[i];
        s2[i] = reinterpret_cast<const Vec*>(v.s2)[i];
        y[i] = Vec {};
    }
    const int depth = Count * Width / 2; // bands, padding included
    const int steps = frames + depth - 1;
    for (int t = 0; t < steps; ++t) {
        Vec input {};
        if (t < frames) {
            const float* in = samples + static_cast<long>(t) * stride;
            input[Width - 2] = in[0] * v.preamp;
            input[Width - 1] = in[1] * v.preamp;
        }
        // Band k works on sample t - k; only lanes with such a sample in
        // this buffer may move their memories (filling and draining).
        const bool steady = t >= depth - 1 && t < frames;
        const double tNow = t;
        const double tOldest = t - frames;
#pragma GCC unroll 16
        for (int i = Count - 1; i >= 0; --i) {
            // Downwards, so that y[i - 1] still holds the previous step's value.
            const Vec x = __builtin_shuffle(i > 0 ? y[i - 1] : input, y[i], Lanes<Width>::kShift);
            const Vec out = b0[i] * x + s1[i];
            const Vec n1 = b1[i] * x - a1[i] * out + s2[i];
            const Vec n2 = b2[i] * x - a2[i] * out;
            if (steady) {
                s1[i] = n1;
                s2[i] = n2;
            } else {
                const Mask live = (band[i] <= tNow) & (band[i] > tOldest);
                s1[i] = live ? n1 : s1[i];
                s2[i] = live ? n2 : s2[i];
            }
            y[i] = out;
        }
        const int done = t - (depth - 1);
        if (done >= 0) {
            float* out = samples + static_cast<long>(done) * stride;
            out[0] = finiteOrZero(static_cast<float>(y[Count - 1][Width - 2]));
            out[1] = finiteOrZero(static_cast<float>(y[Count - 1][Width - 1]));
            // A call costs the wavefront its registers: hand frames over in groups.
            if (sink != nullptr && ((done + 1) % kSinkGroupFrames == 0 || done == frames - 1)) {
                const int first = done - done % kSinkGroupFrames;
                sink->frames(samples + static_cast<long>(first) * stride, done - first + 1, stride);
            }
        }
    }
    for (int i = 0; i < Count; ++i) {
        reinterpret_cast<Vec*>(v.s1)[i] = s1[i];
        reinterpret_cast<Vec*>(v.s2)[i] = s2[i];
    }
}

using Runner = void (*)(Vectors&, float*, int, int, Sink*);

template<int Count>
[[gnu::target("arch=x86-64-v4"), gnu::optimize("fp-contract=fast")]]
void runWide(Vectors& v, float* samples, int frames, int stride, Sink* sink)
{
    runBlock<8, Count>(v, samples, frames, stride, sink);
}

template<int Count>
[[gnu::target("arch=x86-64-v3"), gnu::optimize("fp-contract=fast")]]
void runFused(Vectors& v, float* samples, int frames, int stride, Sink* sink)
{
    runBlock<4, Count>(v, samples, frames, stride, sink);
}

template<int Count>
void runPlain(Vectors& v, float* samples, int frames, int stride, Sink* sink)
{
    runBlock<4, Count>(v, samples, frames, stride, sink);
}

template<int... Counts>
constexpr std::array<Runner, sizeof...(Counts)> wideRunners(std::integer_sequence<int, Counts...>)
{
    return {&runWide<Counts + 1>...};
}
template<int... Counts>
constexpr std::array<Runner, sizeof...(Counts)> fusedRunners(std::integer_sequence<int, Counts...>)
{
    return {&runFused<Counts + 1>...};
}
template<int... Counts>
constexpr std::array<Runner, sizeof...(Counts)> plainRunners(std::integer_sequence<int, Counts...>)
{
    return {&runPlain<Counts + 1>...};
}

constexpr int kMaxBands = PairCascade::kMaxVectors * PairCascade::kBandsPerVector;
const auto kWideRunners = wideRunners(std::make_integer_sequence<int, kMaxBands / 4>());
const auto kFusedRunners = fusedRunners(std::make_integer_sequence<int, kMaxBands / 2>());
const auto kPlainRunners = plainRunners(std::make_integer_sequence<int, kMaxBands / 2>());

} // namespace

PairCascade::InstructionSet PairCascade::bestInstructionSet()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4"))
        return InstructionSet::wide;
    if (__builtin_cpu_supports("x86-64-v3"))
        return InstructionSet::fused;
    return InstructionSet::plain;
}

PairCascade::PairCascade()
    : m_isa(bestInstructionSet())
{
}

void PairCascade::setInstructionSet(InstructionSet set)
{
    m_isa = std::min(set, bestInstructionSet());
}

void PairCascade::configure(double preampGain, const BiquadCoefficients* coefficients, int bandCount)
{
    m_v.preamp = preampGain;
    const int bandsPerRunnerVector = m_isa == InstructionSet::wide ? 4 : kBandsPerVector;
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
    reset();
}

void PairCascade::reset()
{
    std::memset(m_v.s1, 0, sizeof m_v.s1);
    std::memset(m_v.s2, 0, sizeof m_v.s2);
}

void PairCascade::process(float* samples, int frames, int stride, FrameSink* sink)
{
    if (frames < 1)
        return;
    if (m_v.vectorCount == 0) {
        for (int f = 0; f < frames; ++f) {
            float* frame = samples + static_cast<long>(f) * stride;
            frame[0] = finiteOrZero(static_cast<float>(frame[0] * m_v.preamp));
            frame[1] = finiteOrZero(static_cast<float>(frame[1] * m_v.preamp));
        }
        if (sink != nullptr)
            sink->frames(samples, frames, stride);
        return;
    }
    const int index = m_runnerVectors - 1;
    switch (m_isa) {
    case InstructionSet::wide:
        kWideRunners[index](m_v, samples, frames, stride, sink);
        break;
    case InstructionSet::fused:
        kFusedRunners[index](m_v, samples, frames, stride, sink);
        break;
    case InstructionSet::plain:
        kPlainRunners[index](m_v, samples, frames, stride, sink);
        break;
    }
    bool finite = true;
    for (int lane = 0; lane < m_v.vectorCount * kLanes; ++lane)
        finite = finite && std::isfinite(m_v.s1[lane]) && std::isfinite(m_v.s2[lane]);
    if (!finite) [[unlikely]]
        reset();
}

} // namespace vesk::tap
