#include "playback/tap/PairCascade.h"

#include <cmath>
#include <cstring>

namespace vesk::tap {

namespace {

typedef double Vec __attribute__((vector_size(32)));
typedef long long Mask __attribute__((vector_size(32)));

inline float finiteOrZero(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}

template<bool Masked>
inline void step(PairCascade::Vectors& v, int t, int frames, Vec input)
{
    Vec* b0 = reinterpret_cast<Vec*>(v.b0);
    Vec* b1 = reinterpret_cast<Vec*>(v.b1);
    Vec* b2 = reinterpret_cast<Vec*>(v.b2);
    Vec* a1 = reinterpret_cast<Vec*>(v.a1);
    Vec* a2 = reinterpret_cast<Vec*>(v.a2);
    Vec* s1 = reinterpret_cast<Vec*>(v.s1);
    Vec* s2 = reinterpret_cast<Vec*>(v.s2);
    Vec* y = reinterpret_cast<Vec*>(v.y);
    const Vec* band = reinterpret_cast<const Vec*>(v.band);
    const double tNow = t;
    const double tOldest = t - frames;
    // Downwards, so that y[i - 1] still holds the previous step's value.
    for (int i = v.vectorCount - 1; i >= 0; --i) {
        const Vec previous = i > 0 ? y[i - 1] : input;
        // Band 2i takes band 2i-1's last output (upper lanes of the vector
        // before), band 2i+1 band 2i's (lower lanes of this one).
        const Vec x = __builtin_shuffle(previous, y[i], Mask {2, 3, 4, 5});
        const Vec out = b0[i] * x + s1[i];
        const Vec n1 = b1[i] * x - a1[i] * out + s2[i];
        const Vec n2 = b2[i] * x - a2[i] * out;
        if constexpr (Masked) {
            // Only lanes whose band has a sample of this buffer at this step.
            const Mask live = (band[i] <= tNow) & (band[i] > tOldest);
            s1[i] = live ? n1 : s1[i];
            s2[i] = live ? n2 : s2[i];
        } else {
            s1[i] = n1;
            s2[i] = n2;
        }
        y[i] = out;
    }
}

__attribute__((target_clones("arch=x86-64-v3", "default"), optimize("fp-contract=fast")))
void runWavefront(PairCascade::Vectors& v, float* samples, int frames, int stride,
    PairCascade::FrameSink* sink)
{
    const int depth = v.vectorCount * PairCascade::kBandsPerVector; // bands incl. padding
    const int steps = frames + depth - 1;
    const int last = v.vectorCount - 1;
    for (int t = 0; t < steps; ++t) {
        Vec input = {0.0, 0.0, 0.0, 0.0};
        if (t < frames) {
            const float* in = samples + static_cast<long>(t) * stride;
            input[2] = in[0] * v.preamp;
            input[3] = in[1] * v.preamp;
        }
        if (t >= depth - 1 && t < frames)
            step<false>(v, t, frames, input);
        else
            step<true>(v, t, frames, input);
        const int done = t - (depth - 1);
        if (done >= 0) {
            float* out = samples + static_cast<long>(done) * stride;
            out[0] = finiteOrZero(static_cast<float>(v.y[last * PairCascade::kLanes + 2]));
            out[1] = finiteOrZero(static_cast<float>(v.y[last * PairCascade::kLanes + 3]));
            if (sink != nullptr)
                sink->frame(out[0], out[1]);
        }
    }
}

} // namespace

void PairCascade::configure(double preampGain, const BiquadCoefficients* coefficients, int bandCount)
{
    m_v.preamp = preampGain;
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
    std::memset(m_v.y, 0, sizeof m_v.y);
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
            if (sink != nullptr)
                sink->frame(frame[0], frame[1]);
        }
        return;
    }
    runWavefront(m_v, samples, frames, stride, sink);
    bool finite = true;
    for (int lane = 0; lane < m_v.vectorCount * kLanes; ++lane)
        finite = finite && std::isfinite(m_v.s1[lane]) && std::isfinite(m_v.s2[lane]);
    if (!finite) [[unlikely]]
        reset();
}

} // namespace vesk::tap
