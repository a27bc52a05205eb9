#pragma once

// The wavefront kernels of PairCascade, built for three instruction sets.
// Included by PairCascade.h for its `process` template only.

#include "playback/tap/TapLimits.h"

#include <array>
#include <cmath>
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

inline float finiteOrZero(float x)
{
    return x - x == 0.0f ? x : 0.0f;
}

// One buffer through the wavefront, with `Count` vectors of `Width` lanes
// (Width / 2 bands of both channels each) held in registers throughout.
// Lane l of the flat arrays belongs to band l / 2, channel l % 2, so a
// vector's input is the previous step's output shifted by two lanes. Each
// finished frame goes through `post` at once, inline: its own chain of
// dependent steps then overlaps with the filters' independent arithmetic.
// `post` is worked on as a local copy (its state can stay in registers) and
// copied back at the end.
template<int Width, int Count, typename Post>
[[gnu::always_inline]] inline void runBlock(
    Vectors& v, float* samples, int frames, int stride, Post& sharedPost)
{
    Post post = sharedPost;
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
            // The input: the last two lanes of the vector before, then the
            // first Width - 2 lanes of this one.
            const Vec previous = i > 0 ? y[i - 1] : input;
            Vec x;
            if constexpr (Width == 4)
                x = __builtin_shufflevector(previous, y[i], 2, 3, 4, 5);
            else
                x = __builtin_shufflevector(previous, y[i], 6, 7, 8, 9, 10, 11, 12, 13);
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
            float left = finiteOrZero(static_cast<float>(y[Count - 1][Width - 2]));
            float right = finiteOrZero(static_cast<float>(y[Count - 1][Width - 1]));
            post(left, right);
            out[0] = left;
            out[1] = right;
        }
    }
    for (int i = 0; i < Count; ++i) {
        reinterpret_cast<Vec*>(v.s1)[i] = s1[i];
        reinterpret_cast<Vec*>(v.s2)[i] = s2[i];
    }
    sharedPost = post;
}

template<typename Post>
using Runner = void (*)(Vectors&, float*, int, int, Post&);

template<int Count, typename Post>
VESK_TAP_TARGET_V4
void runWide(Vectors& v, float* samples, int frames, int stride, Post& post)
{
    runBlock<8, Count>(v, samples, frames, stride, post);
}

template<int Count, typename Post>
VESK_TAP_TARGET_V3
void runFused(Vectors& v, float* samples, int frames, int stride, Post& post)
{
    runBlock<4, Count>(v, samples, frames, stride, post);
}

template<int Count, typename Post>
void runPlain(Vectors& v, float* samples, int frames, int stride, Post& post)
{
    runBlock<4, Count>(v, samples, frames, stride, post);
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

} // namespace vesk::tap::wavefront
