#pragma once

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

namespace detail {
typedef float Floats __attribute__((vector_size(16)));
typedef int32_t Words __attribute__((vector_size(16)));
constexpr long kFloatsPerVector = 4;

inline Floats finiteSamples(Floats x)
{
    const Words bits = (Words)x;
    const Words exponent = {0x7F800000, 0x7F800000, 0x7F800000, 0x7F800000};
    return (Floats)(bits & ~((bits & exponent) == exponent));
}
} // namespace detail

// finiteSample over a whole buffer, four samples at a time.
inline void makeFinite(float* samples, long count)
{
    long i = 0;
    for (; i + detail::kFloatsPerVector <= count; i += detail::kFloatsPerVector) {
        detail::Floats x;
        std::memcpy(&x, samples + i, sizeof x);
        x = detail::finiteSamples(x);
        std::memcpy(samples + i, &x, sizeof x);
    }
    for (; i < count; ++i)
        samples[i] = finiteSample(samples[i]);
}

// clippedSample over a whole buffer, four samples at a time.
inline void clipToFullScale(float* samples, long count)
{
    long i = 0;
    const detail::Floats one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (; i + detail::kFloatsPerVector <= count; i += detail::kFloatsPerVector) {
        detail::Floats x;
        std::memcpy(&x, samples + i, sizeof x);
        x = detail::finiteSamples(x);
        x = x > one ? one : x;
        x = x < -one ? -one : x;
        std::memcpy(samples + i, &x, sizeof x);
    }
    for (; i < count; ++i)
        samples[i] = clippedSample(samples[i]);
}

} // namespace vesk::tap
