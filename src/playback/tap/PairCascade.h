#pragma once

#include "playback/AudioDSPConfiguration.h"
#include "playback/tap/PeakingBiquad.h"
#include "playback/tap/SampleConversion.h"

namespace vesk::tap {

// The equalizer's band cascade for the front pair, arranged for speed.
//
// A cascade of biquads is one long chain of dependent multiply-adds per
// sample. Run as a wavefront, it is not: at step t band k works on sample
// t - k, so all bands of both channels compute at once, four lanes (two
// bands x two channels) to a vector. Each buffer is filled into and drained
// out of the wavefront completely, so every band sees exactly the samples it
// would in the plain order and no latency is added. Filter memories (in
// double) carry over from buffer to buffer.
class PairCascade {
public:
    // What `process` does with each finished frame when nothing else is asked.
    struct NoPost {
        template<typename Truncation>
        void operator()(DoublePair&, Truncation)
        {
        }
    };

    static constexpr int kLanes = 4;
    static constexpr int kBandsPerVector = kLanes / 2;
    static constexpr int kMaxVectors = (kEqualizerBandCount + kBandsPerVector - 1) / kBandsPerVector;

    // The vector width the wavefront runs with: 8 lanes with AVX-512, 4
    // with fused multiply-add, 4 in plain SSE2 otherwise. The best the
    // processor supports is chosen at construction.
    enum class InstructionSet { plain, fused, wide };
    static InstructionSet bestInstructionSet();

    PairCascade();
    // Runs with `set`, or the best supported when the processor lacks it.
    // Takes effect at the next configure.
    void setInstructionSet(InstructionSet set);

    // `coefficients` of `bandCount` active bands, in cascade order, after a
    // linear `preampGain`. Clears the memories.
    void configure(double preampGain, const BiquadCoefficients* coefficients, int bandCount);
    // A new preamp for the same bands; the memories stay.
    void setPreampGain(double preampGain) { m_v.preamp = preampGain; }
    void reset();

    // The memories of cascade position `position`, channel `channel` (0 or
    // 1), between two buffers.
    BiquadState state(int position, int channel) const;
    void setState(int position, int channel, const BiquadState& state);

    // Filters frames of interleaved float audio in place: channel 0 and 1 of
    // each frame, `stride` floats apart, each finished frame then passed
    // through `post(frame, truncation)` (inlined into the filter loop; the
    // next stages of the chain ride along this way): the frame as one vector
    // of float values, and how the instruction set the loop is built for
    // truncates doubles (see SampleConversion.h).
    // Non-finite filter results become 0 and clear the memories.
    template<typename Post>
    void process(float* samples, int frames, int stride, Post& post);
    void process(float* samples, int frames, int stride)
    {
        NoPost none;
        process(samples, frames, stride, none);
    }

    struct Vectors {
        alignas(64) double b0[kMaxVectors * kLanes];
        alignas(64) double b1[kMaxVectors * kLanes];
        alignas(64) double b2[kMaxVectors * kLanes];
        alignas(64) double a1[kMaxVectors * kLanes];
        alignas(64) double a2[kMaxVectors * kLanes];
        alignas(64) double band[kMaxVectors * kLanes]; // band position of each lane
        alignas(64) double s1[kMaxVectors * kLanes];
        alignas(64) double s2[kMaxVectors * kLanes];
        double preamp = 1.0;
        int vectorCount = 0;
    };

private:
    void clearIfNotFinite();

    Vectors m_v {};
    InstructionSet m_isa = InstructionSet::plain;
    int m_runnerVectors = 0;
};

using PairCascadeVectors = PairCascade::Vectors;

namespace wavefront {

template<typename Post>
using Runner = void (*)(PairCascadeVectors&, float*, int, int, Post&);

// The wavefront kernel built for `Set` with `vectors` vectors (1 ... the
// most that set needs), each finished frame going through a `Post`. Defined
// in PairCascadeKernel.h; the kernels are many and slow to compile, so each
// set and post stage is built once, in a file of its own under kernels/,
// and every other file only calls them.
template<PairCascade::InstructionSet Set, typename Post>
Runner<Post> runner(int vectors);

} // namespace wavefront

template<typename Post>
void PairCascade::process(float* samples, int frames, int stride, Post& post)
{
    if (frames < 1)
        return;
    if (m_v.vectorCount == 0) {
        for (int f = 0; f < frames; ++f) {
            float* frame = samples + static_cast<long>(f) * stride;
            DoublePair pair = finiteFloatValues(loadPair(frame) * m_v.preamp);
            post(pair, TruncationByConversion {});
            storePair(frame, pair);
        }
        return;
    }
    switch (m_isa) {
    case InstructionSet::wide:
        wavefront::runner<InstructionSet::wide, Post>(m_runnerVectors)(m_v, samples, frames, stride, post);
        break;
    case InstructionSet::fused:
        wavefront::runner<InstructionSet::fused, Post>(m_runnerVectors)(m_v, samples, frames, stride, post);
        break;
    case InstructionSet::plain:
        wavefront::runner<InstructionSet::plain, Post>(m_runnerVectors)(m_v, samples, frames, stride, post);
        break;
    }
    clearIfNotFinite();
}

} // namespace vesk::tap
