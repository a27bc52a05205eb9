#pragma once

#include <cmath>

// Hot loops are built for wider instruction sets as well where the
// processor family has them (x86-64 with AVX2 and FMA, or AVX-512); the
// widest the running processor supports is chosen at run time.
#if defined(__x86_64__) && defined(__clang__)
// clang asks for processor features one by one, not by x86-64 level, and its
// level clones are chosen by vendor rather than by feature: its kernels are
// built for exactly the features that are asked for (PairCascade), and
// nothing is cloned. It fuses a multiply-add within an expression by default.
#define VESK_TAP_WIDE_VECTORS 1
#define VESK_TAP_TARGET_V4 [[gnu::target("avx2,fma,bmi,bmi2,avx512f,avx512cd,avx512bw,avx512dq,avx512vl")]]
#define VESK_TAP_TARGET_V3 [[gnu::target("avx2,fma,bmi,bmi2")]]
#define VESK_TAP_CLONES_V3
#elif defined(__x86_64__)
#define VESK_TAP_WIDE_VECTORS 1
#define VESK_TAP_TARGET_V4 [[gnu::target("arch=x86-64-v4"), gnu::optimize("fp-contract=fast")]]
#define VESK_TAP_TARGET_V3 [[gnu::target("arch=x86-64-v3"), gnu::optimize("fp-contract=fast")]]
// An ifunc resolver runs while the program is being relocated, before
// ThreadSanitizer's runtime exists, and crashes in its instrumentation: a
// ThreadSanitizer build keeps the plain version only.
#if defined(__SANITIZE_THREAD__)
#define VESK_TAP_CLONES_V3
#else
#define VESK_TAP_CLONES_V3 __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#else
#define VESK_TAP_WIDE_VECTORS 0
#define VESK_TAP_TARGET_V4
#define VESK_TAP_TARGET_V3
#define VESK_TAP_CLONES_V3
#endif

namespace vesk::tap {

// Channels the chain keeps filter, noise-shaping and dither state for; any
// channel past these passes through untouched.
inline constexpr int kMaxProcessedChannels = 128;

// Sample rate assumed when a format's rate is missing or implausible.
inline constexpr double kFallbackSampleRateHz = 48000.0;
inline constexpr double kMinSampleRateHz = 8000.0;

inline double usableSampleRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate >= kMinSampleRateHz ? sampleRate
                                                                      : kFallbackSampleRateHz;
}

} // namespace vesk::tap
