#pragma once

// The wavefront kernels of PairCascade, built for three instruction sets.
// Included only by the files under kernels/ that build them.

#include "playback/tap/PairCascade.h"
#include "playback/tap/TapLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace vesk::tap::wavefront {

using Vectors = PairCascadeVectors;

template<int Width>
struct Lanes;
template<>
struct Lanes<4> {
    typedef double Vec __attribute__((vector_size(32)));
    typedef long long Mask __attribute__((vector_size(32)));
};
template<>
struct Lanes<8> {
    typedef double Vec __attribute__((vector_size(64)));
    typedef long long Mask __attribute__((vector_size(64)));
};

// The wavefront of one buffer: `Count` vectors of `Width` lanes (Width / 2
// bands of both channels each), their memories held in registers
// throughout. Lane l of the flat arrays belongs to band l / 2, channel l % 2,
// so a vector's input is the previous step's output shifted by two lanes,
// the first vector's input being the new frame in its top two lanes.
// `Truncation`: how `post` may truncate doubles (see SampleConversion.h).
template<int Width, int Count, typename Post, typename Truncation>
struct Wavefront {
    using Vec = typename Lanes<Width>::Vec;
    using Mask = typename Lanes<Width>::Mask;
    // Bands, padding included.
    static constexpr int kDepth = Count * Width / 2;

    const Vectors& v;
    float* samples;
    int frames;
    int stride;
    Post post;
    Vec s1[Count];
    Vec s2[Count];
    Vec y[Count];

    static constexpr int kBandsPerVector = Width / 2;

    // Row n: all bits set in the lanes of the first n bands of a vector.
    // Lanes are selected by bits, not by a vector condition, which some
    // compilers take apart lane by lane.
    alignas(64) static constexpr std::array<long long, (kBandsPerVector + 1) * Width> kPrefixBits = [] {
        std::array<long long, (kBandsPerVector + 1) * Width> bits {};
        for (int n = 0; n <= kBandsPerVector; ++n)
            for (int l = 0; l < 2 * n; ++l)
                bits[n * Width + l] = -1;
        return bits;
    }();

    // The lanes of the first `bands` bands (clamped to 0 ... kBandsPerVector).
    [[gnu::always_inline]] static void prefix(int bands, Mask& mask)
    {
        std::memcpy(&mask, &kPrefixBits[std::clamp(bands, 0, kBandsPerVector) * Width], sizeof mask);
    }

    // The frame at `in`, after the preamp, in the top two lanes of `input`
    // (the only ones the first vector reads).
    [[gnu::always_inline]] void readInput(const float* in, Vec& input) const
    {
        const DoublePair pair = loadPair(in) * v.preamp;
        input[Width - 2] = pair[0];
        input[Width - 1] = pair[1];
    }

    // Band k works on sample t - k. With `Masked`, only the lanes that have
    // a sample of this buffer move their memories (filling and draining).
    template<bool Masked>
    [[gnu::always_inline]] void step(Vec input, int t)
    {
        const Vec* b0 = reinterpret_cast<const Vec*>(v.b0);
        const Vec* b1 = reinterpret_cast<const Vec*>(v.b1);
        const Vec* b2 = reinterpret_cast<const Vec*>(v.b2);
        const Vec* a1 = reinterpret_cast<const Vec*>(v.a1);
        const Vec* a2 = reinterpret_cast<const Vec*>(v.a2);
#pragma GCC unroll 16
        for (int i = Count - 1; i >= 0; --i) {
            // While the wavefront fills and drains, the live bands are
            // those from the first with a sample of this buffer
            // (band > t - frames) up to and including band t.
            const int first = i * kBandsPerVector;
            const int last = first + kBandsPerVector - 1;
            bool whole = true;
            if constexpr (Masked) {
                // A vector without a live band is left as it is: its outputs
                // reach only bands that are not live either. (Half the work
                // of filling and draining.)
                if (first > t || last <= t - frames)
                    continue;
                whole = last <= t && first > t - frames;
            }
            // Downwards, so that y[i - 1] still holds the previous step's value.
            // The input: the last two lanes of the vector before, then the
            // first Width - 2 lanes of this one.
            const Vec previous = i > 0 ? y[i - 1] : input;
            Vec x;
            if constexpr (Width == 4)
                x = __builtin_shufflevector(previous, y[i], 2, 3, 4, 5);
            else
                x = __builtin_shufflevector(previous, y[i], 6, 7, 8, 9, 10, 11, 12, 13);
            const Vec out = b0[i] * x + s1[i];
            // The terms without `out` first: only the last operation waits
            // for it, which keeps the chain from one step to the next short.
            const Vec n1 = (b1[i] * x + s2[i]) - a1[i] * out;
            const Vec n2 = b2[i] * x - a2[i] * out;
            if (!whole) {
                // The live bands of this vector only.
                Mask upTo;
                Mask before;
                prefix(t + 1 - first, upTo);
                prefix(t - frames + 1 - first, before);
                const Mask live = upTo & ~before;
                s1[i] = (Vec)(((Mask)n1 & live) | ((Mask)s1[i] & ~live));
                s2[i] = (Vec)(((Mask)n2 & live) | ((Mask)s2[i] & ~live));
            } else {
                s1[i] = n1;
                s2[i] = n2;
            }
            y[i] = out;
        }
    }

    // The frame that left the last band goes through `post` and back into
    // the buffer at `out`.
    [[gnu::always_inline]] void emit(float* out)
    {
        DoublePair frame = finiteFloatValues(DoublePair {y[Count - 1][Width - 2], y[Count - 1][Width - 1]});
        post(frame, Truncation {});
        storePair(out, frame);
    }

    [[gnu::always_inline]] float* frameAt(int t) const { return samples + static_cast<long>(t) * stride; }

    [[gnu::always_inline]] void maskedStep(int t)
    {
        Vec input {};
        if (t < frames)
            readInput(frameAt(t), input);
        step<true>(input, t);
        if (t >= kDepth - 1)
            emit(frameAt(t - (kDepth - 1)));
    }

    // The steps that fill and drain the wavefront are masked; those in
    // between, nearly all of a buffer of playback size, run without masks
    // (and walk the buffer by pointers).
    [[gnu::always_inline]] void run()
    {
        const int steps = frames + kDepth - 1;
        int t = 0;
        for (; t < std::min(kDepth - 1, frames); ++t)
            maskedStep(t);
        if (t < frames) {
            const float* in = frameAt(t);
            float* out = frameAt(t - (kDepth - 1));
            const float* end = frameAt(frames);
            for (; in != end; in += stride, out += stride) {
                Vec input {};
                readInput(in, input);
                step<false>(input, 0);
                emit(out);
            }
            t = frames;
        }
        for (; t < steps; ++t)
            maskedStep(t);
    }
};

// One buffer through the wavefront. Each finished frame goes through `post`
// at once, inline: its own chain of dependent steps then overlaps with the
// filters' independent arithmetic. `post` is worked on as a local copy (its
// state can stay in registers) and copied back at the end.
template<int Width, int Count, typename Truncation, typename Post>
[[gnu::always_inline]] inline void runBlock(
    Vectors& v, float* samples, int frames, int stride, Post& post)
{
    using W = Wavefront<Width, Count, Post, Truncation>;
    using Vec = typename W::Vec;
    W w {v, samples, frames, stride, post, {}, {}, {}};
    for (int i = 0; i < Count; ++i) {
        w.s1[i] = reinterpret_cast<const Vec*>(v.s1)[i];
        w.s2[i] = reinterpret_cast<const Vec*>(v.s2)[i];
    }
    w.run();
    for (int i = 0; i < Count; ++i) {
        reinterpret_cast<Vec*>(v.s1)[i] = w.s1[i];
        reinterpret_cast<Vec*>(v.s2)[i] = w.s2[i];
    }
    post = w.post;
}

template<int Count, typename Post>
VESK_TAP_TARGET_V4
void runWide(Vectors& v, float* samples, int frames, int stride, Post& post)
{
    runBlock<8, Count, DirectTruncation>(v, samples, frames, stride, post);
}

template<int Count, typename Post>
VESK_TAP_TARGET_V3
void runFused(Vectors& v, float* samples, int frames, int stride, Post& post)
{
    runBlock<4, Count, DirectTruncation>(v, samples, frames, stride, post);
}

template<int Count, typename Post>
void runPlain(Vectors& v, float* samples, int frames, int stride, Post& post)
{
    runBlock<4, Count, TruncationByConversion>(v, samples, frames, stride, post);
}

// Runners by vector count (index = count - 1).
template<typename Post>
struct Runners {
    template<int... Counts>
    static constexpr std::array<Runner<Post>, sizeof...(Counts)> wide(std::integer_sequence<int, Counts...>)
    {
        return {&runWide<Counts + 1, Post>...};
    }
    template<int... Counts>
    static constexpr std::array<Runner<Post>, sizeof...(Counts)> fused(std::integer_sequence<int, Counts...>)
    {
        return {&runFused<Counts + 1, Post>...};
    }
    template<int... Counts>
    static constexpr std::array<Runner<Post>, sizeof...(Counts)> plain(std::integer_sequence<int, Counts...>)
    {
        return {&runPlain<Counts + 1, Post>...};
    }
};

template<PairCascade::InstructionSet Set, typename Post>
Runner<Post> runner(int vectors)
{
    using Isa = PairCascade::InstructionSet;
    using R = Runners<Post>;
    constexpr int kMaxBands = PairCascade::kMaxVectors * PairCascade::kBandsPerVector;
    if constexpr (Set == Isa::wide) {
        static constexpr auto kWide = R::wide(std::make_integer_sequence<int, kMaxBands / 4>());
        return kWide[vectors - 1];
    } else if constexpr (Set == Isa::fused) {
        static constexpr auto kFused = R::fused(std::make_integer_sequence<int, kMaxBands / 2>());
        return kFused[vectors - 1];
    } else {
        static constexpr auto kPlain = R::plain(std::make_integer_sequence<int, kMaxBands / 2>());
        return kPlain[vectors - 1];
    }
}

} // namespace vesk::tap::wavefront
