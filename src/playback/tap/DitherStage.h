#pragma once

#include "playback/tap/SampleConversion.h"
#include "playback/tap/TapLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vesk::tap {

// TPDF dither to 16 or 24 bits with first-order noise shaping (error
// feedback), per channel. Works in double so that a 24-bit step stays exact
// on loud signals. Each channel has its own xorshift32 generator, seeded
// once at construction; the generators survive configure and reset, so two
// channels never dither with the same sequence.
class DitherStage {
public:
    DitherStage();

    // Depth 17 or more means 24 bits, anything else 16; shaping clamped to
    // 0 ... 0.95 (non-finite 0). The shaping errors run on.
    void configure(int64_t targetBitDepth, float noiseShaping);
    void reset() { m_shapingError = {}; }

    float process(int channel, float x)
    {
        // In units of one step of the target depth (scaling by a power of
        // two is exact): v = x + shaping * e, y = round(v + d), e = v - y.
        double& error = m_shapingError[channel];
        if (!std::isfinite(error)) [[unlikely]]
            error = 0.0;
        const double d = nextTriangular(m_generator[channel]);
        // Far beyond full scale the output clips anyway; bounding the input
        // keeps the rounding exact and the shaping error small.
        // A non-finite input counts as 0.
        const double bounded = std::isfinite(x) ? std::clamp(static_cast<double>(x), -kInputLimit, kInputLimit) : 0.0;
        const double scaled = bounded * m_inverseStep;
        const double v = scaled + m_noiseShaping * error;
        const double y = roundHalfAwayFromZero(v + d);
        error = v - y;
        return static_cast<float>(y * m_step);
    }

    // The state of channels 0 and 1, taken out so that a caller's loop can
    // keep it in registers; `process` there gives exactly what two calls of
    // DitherStage::process would. Put it back with `restoreFrontPair`.
    struct FrontPair {
        typedef double Pair __attribute__((vector_size(16)));
        typedef long long PairBits __attribute__((vector_size(16)));
        typedef int PairInt __attribute__((vector_size(8)));

        Pair error; // shaping error per side, in steps
        // The generators as two scalars: their shifts and exclusive-ors then
        // run on the integer units, beside the vector work of the loop
        // around them, rather than competing with it.
        uint32_t generatorLeft;
        uint32_t generatorRight;
        double step;
        double inverseStep;
        double shaping;

        [[gnu::always_inline]] void process(float& left, float& right)
        {
            Pair x = {left, right};
            // A non-finite input counts as 0.
            x = x - x == 0.0 ? x : Pair {};
            const Pair out = process(x);
            left = static_cast<float>(out[0]);
            right = static_cast<float>(out[1]);
        }

        // A finite frame (float values) in; the output before its rounding
        // to float out. `Truncation` (see SampleConversion.h): the direct
        // one shortens the chain from frame to frame by a conversion.
        template<typename Truncation = TruncationByConversion>
        [[gnu::always_inline]] Pair process(Pair x)
        {
            // Everything up to `v` is independent of the previous frame;
            // from there on the operations form the chain from one frame's
            // shaping error to the next, so they are kept few. The input is
            // bounded, so the error stays finite without a check on that
            // chain. (Written so that the bounds are a minimum and a maximum.)
            const Pair d = nextTriangular(generatorLeft, generatorRight);
#ifdef __SSE2__
            // One instruction each: x < limit ? x : limit, x > -limit ? x : -limit.
            x = _mm_min_pd(x, Pair {kInputLimit, kInputLimit});
            x = _mm_max_pd(x, Pair {-kInputLimit, -kInputLimit});
#else
            x = x < kInputLimit ? x : Pair {kInputLimit, kInputLimit};
            x = x > -kInputLimit ? x : Pair {-kInputLimit, -kInputLimit};
#endif
            const Pair scaled = x * inverseStep;
            const Pair v = scaled + shaping * error;
            const Pair z = v + d;
            // Round half away from zero: the magnitude plus just under one
            // half, truncated, with the sign of z. Exact for |z| < 2^31 (the
            // sum cannot round up to the next integer unless z is a tie or
            // above it).
            const PairBits signBit = {static_cast<long long>(0x8000000000000000ull),
                static_cast<long long>(0x8000000000000000ull)};
            Pair y;
            if constexpr (Truncation::kDirect) {
                // The same with the sign kept throughout: z plus just under
                // one half away from zero is the negated sum for a negative
                // z, exactly, and truncation keeps the sign (-0 for a small
                // negative z, as above).
                const PairBits half = (PairBits)Pair {kJustBelowHalf, kJustBelowHalf};
                const Pair shifted = z + (Pair)(half | ((PairBits)z & signBit));
                y = Truncation::apply(shifted);
            } else {
                // Vector casts reinterpret the bits.
                const Pair magnitude = (Pair)((PairBits)z & ~signBit);
                const Pair shifted = magnitude + kJustBelowHalf;
                const Pair whole = __builtin_convertvector(__builtin_convertvector(shifted, PairInt), Pair);
                y = (Pair)((PairBits)whole | ((PairBits)z & signBit));
            }
            error = v - y;
            // Plus zero: a negative z rounded to zero gives +0, as the
            // scalar rounding does.
            return y * step + 0.0;
        }

        // nextTriangular of both sides' generators: the two draws' top 24
        // bits are subtracted as integers, which is exact, and then scaled.
        [[gnu::always_inline]] static Pair nextTriangular(uint32_t& left, uint32_t& right)
        {
            uint32_t firstLeft = left;
            uint32_t firstRight = right;
#if defined(__x86_64__)
            // Kept in general registers: compilers otherwise pair the two
            // generators up into a vector again.
            asm("" : "+r"(firstLeft), "+r"(firstRight));
#endif
            firstLeft = xorshift32(firstLeft);
            firstRight = xorshift32(firstRight);
            left = xorshift32(firstLeft);
            right = xorshift32(firstRight);
            const uint32_t differenceLeft = (firstLeft >> 8) - (left >> 8);
            const uint32_t differenceRight = (firstRight >> 8) - (right >> 8);
            // Both into a vector in one move, then widened in one step.
            const uint64_t both = differenceLeft | static_cast<uint64_t>(differenceRight) << 32;
#if defined(__x86_64__)
            return _mm_cvtepi32_pd(_mm_cvtsi64_si128(static_cast<long long>(both))) * 0x1p-24;
#else
            PairInt difference;
            std::memcpy(&difference, &both, sizeof difference);
            return __builtin_convertvector(difference, Pair) * 0x1p-24;
#endif
        }
    };

    FrontPair takeFrontPair() const
    {
        const auto finite = [](double e) { return std::isfinite(e) ? e : 0.0; };
        return {FrontPair::Pair {finite(m_shapingError[0]), finite(m_shapingError[1])},
            m_generator[0], m_generator[1], m_step, m_inverseStep, m_noiseShaping};
    }

    void restoreFrontPair(const FrontPair& pair)
    {
        m_shapingError[0] = pair.error[0];
        m_shapingError[1] = pair.error[1];
        m_generator[0] = pair.generatorLeft;
        m_generator[1] = pair.generatorRight;
    }

    static uint32_t xorshift32(uint32_t s)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

private:
    static constexpr double kInputLimit = 2.0;
    // The largest double below one half.
    static constexpr double kJustBelowHalf = 0.5 - 0x1p-54;

    // Two draws from a channel's generator: triangular over -1 ... +1.
    [[gnu::always_inline]] static double nextTriangular(uint32_t& state)
    {
        const uint32_t s1 = xorshift32(state);
        const uint32_t s2 = xorshift32(s1);
        state = s2;
        return unitFromState(s1) - unitFromState(s2);
    }

    // For |z| well inside the 64-bit integer range; without a library call
    // or a branch (ties are as rare as they are unpredictable).
    static double roundHalfAwayFromZero(double z)
    {
        const double t = static_cast<double>(static_cast<int64_t>(z));
        const double away = std::fabs(z - t) >= 0.5 ? 1.0 : 0.0;
        return t + std::copysign(away, z);
    }

    // The top 24 bits of a state as a number in [0, 1).
    static double unitFromState(uint32_t s) { return static_cast<double>(s >> 8) * 0x1p-24; }

    double m_step = 0x1p-23;
    double m_inverseStep = 0x1p23;
    double m_noiseShaping = 0.0;
    // Shaping error per channel, in steps.
    std::array<double, kMaxProcessedChannels> m_shapingError {};
    std::array<uint32_t, kMaxProcessedChannels> m_generator {};
};

} // namespace vesk::tap
