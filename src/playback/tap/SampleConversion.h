#pragma once

#include "playback/tap/TapLimits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vesk::tap {

// 16-bit samples map symmetrically onto the float scale: divided by 32768 on
// the way in and multiplied by 32768 on the way out, so a sample that
// passes unchanged through the float stages comes back as the same integer.
// The chain converts once per buffer and keeps float between its stages.
inline constexpr float kInt16Scale = 32768.0f;

inline float int16ToFloat(int16_t value)
{
    return static_cast<float>(value) * (1.0f / kInt16Scale);
}

// Non-finite gives 0; otherwise scaled, rounded to the nearest integer (ties
// to even) and clamped to -32768 ... 32767.
inline int16_t floatToInt16(float value)
{
    if (!std::isfinite(value))
        return 0;
    const float scaled = std::nearbyint(std::clamp(value, -1.0f, 1.0f) * kInt16Scale);
    return static_cast<int16_t>(std::min(scaled, 32767.0f));
}

// A sample as the processing stages may see it: non-finite values become 0.
// (Decided on the exponent bits, so that loops over buffers vectorize.)
inline float finiteSample(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t keep = (bits & 0x7F800000u) == 0x7F800000u ? 0u : 0xFFFFFFFFu;
    return std::bit_cast<float>(bits & keep);
}

// The float stream's output rule: non-finite gives 0, otherwise clipped to
// full scale.
inline float clippedSample(float value)
{
    float v = finiteSample(value);
    v = v > 1.0f ? 1.0f : v;
    return v < -1.0f ? -1.0f : v;
}

// Channels 0 and 1 of a frame, one vector: as the front pair's stages
// compute with it (double) and as it is stored (float).
typedef double DoublePair __attribute__((vector_size(16)));
typedef float FloatPair __attribute__((vector_size(8)));

// Both rounded to float, non-finite ones then 0 (finiteSample on each); the
// result stays in double, where the next stage computes.
[[gnu::always_inline]] inline DoublePair finiteFloatValues(DoublePair x)
{
    const DoublePair rounded = __builtin_convertvector(__builtin_convertvector(x, FloatPair), DoublePair);
    return rounded - rounded == 0.0 ? rounded : DoublePair {};
}

[[gnu::always_inline]] inline DoublePair loadPair(const float* frame)
{
    // Through four floats: compilers load and widen these in one step each.
    typedef float Floats __attribute__((vector_size(16)));
    Floats four = {};
    std::memcpy(&four, frame, 2 * sizeof(float));
    return DoublePair {four[0], four[1]};
}

// Rounded to float into the frame's first two samples.
[[gnu::always_inline]] inline void storePair(float* frame, DoublePair x)
{
    const FloatPair pair = __builtin_convertvector(x, FloatPair);
    std::memcpy(frame, &pair, sizeof pair);
}

// How the front pair's dither truncates doubles toward zero: by a round trip
// through 32-bit integers (any processor), or in one instruction (SSE4.1's
// rounding, in the loops built for AVX2 and up), which is shorter.
struct TruncationByConversion {
    static constexpr bool kDirect = false;
};
struct DirectTruncation {
    static constexpr bool kDirect = true;
    // Callable only from code built for VESK_TAP_TARGET_V3 or wider.
    VESK_TAP_TARGET_V3 static DoublePair apply(DoublePair x)
    {
#if VESK_TAP_WIDE_VECTORS
        return __builtin_ia32_roundpd(x, 0x0B); // toward zero, no exceptions
#else
        return DoublePair {std::trunc(x[0]), std::trunc(x[1])};
#endif
    }
};

namespace detail {
// Eight samples: one vector with AVX, two without.
typedef float Floats __attribute__((vector_size(32)));
typedef int32_t Words __attribute__((vector_size(32)));
constexpr long kFloatsPerVector = 8;

// (By reference: vectors this wide are not passed by value without AVX.)
[[gnu::always_inline]] inline void makeFinite(Floats& x)
{
    const Words bits = (Words)x;
    const Words exponent = {0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000,
        0x7F800000, 0x7F800000};
    x = (Floats)(bits & ~((bits & exponent) == exponent));
}
} // namespace detail

// finiteSample over a whole buffer, eight samples at a time.
inline void makeFinite(float* samples, long count)
{
    long i = 0;
    for (; i + detail::kFloatsPerVector <= count; i += detail::kFloatsPerVector) {
        detail::Floats x;
        std::memcpy(&x, samples + i, sizeof x);
        detail::makeFinite(x);
        std::memcpy(samples + i, &x, sizeof x);
    }
    for (; i < count; ++i)
        samples[i] = finiteSample(samples[i]);
}

// clippedSample over a whole buffer, eight samples at a time.
inline void clipToFullScale(float* samples, long count)
{
    long i = 0;
    const detail::Floats one = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (; i + detail::kFloatsPerVector <= count; i += detail::kFloatsPerVector) {
        detail::Floats x;
        std::memcpy(&x, samples + i, sizeof x);
        detail::makeFinite(x);
        x = x > one ? one : x;
        x = x < -one ? -one : x;
        std::memcpy(samples + i, &x, sizeof x);
    }
    for (; i < count; ++i)
        samples[i] = clippedSample(samples[i]);
}

} // namespace vesk::tap
