#pragma once

#include "playback/tap/TapLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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
    // 0 ... 0.95 (non-finite 0). Clears the shaping errors.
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
        const double scaled =
            std::clamp(static_cast<double>(x), -kInputLimit, kInputLimit) * m_inverseStep;
        const double v = scaled + m_noiseShaping * error;
        const double y = roundHalfAwayFromZero(v + d);
        error = v - y;
        return static_cast<float>(y * m_step);
    }

    // The state of channels 0 and 1, taken out so that a caller's loop can
    // keep it in registers; `process` there gives exactly what two calls of
    // DitherStage::process would. Put it back with `restoreFrontPair`.
    struct FrontPair {
        double error[2];
        uint32_t generator[2];
        double step;
        double inverseStep;
        double shaping;

        [[gnu::always_inline]] void process(float& left, float& right)
        {
            typedef double Pair __attribute__((vector_size(16)));
            typedef long long PairBits __attribute__((vector_size(16)));
            typedef int PairInt __attribute__((vector_size(8)));
            Pair e = {error[0], error[1]};
            e = e - e == 0.0 ? e : Pair {};
            const Pair d = {nextTriangular(generator[0]), nextTriangular(generator[1])};
            Pair x = {left, right};
            x = x > kInputLimit ? Pair {kInputLimit, kInputLimit} : x;
            x = x < -kInputLimit ? Pair {-kInputLimit, -kInputLimit} : x;
            const Pair v = x * inverseStep + shaping * e;
            const Pair z = v + d;
            // Round half away from zero; |z| stays far inside the 32-bit range.
            const Pair t = __builtin_convertvector(__builtin_convertvector(z, PairInt), Pair);
            const Pair frac = z - t;
            const PairBits signBit = {static_cast<long long>(0x8000000000000000ull),
                static_cast<long long>(0x8000000000000000ull)};
            // Vector casts reinterpret the bits.
            const PairBits one = (PairBits)(Pair {1.0, 1.0});
            const Pair magnitude = (Pair)((PairBits)frac & ~signBit);
            const PairBits away = (magnitude >= 0.5) & (one | ((PairBits)z & signBit));
            const Pair y = t + (Pair)away;
            e = v - y;
            error[0] = e[0];
            error[1] = e[1];
            const Pair out = y * step;
            left = static_cast<float>(out[0]);
            right = static_cast<float>(out[1]);
        }
    };

    FrontPair takeFrontPair() const
    {
        return {{m_shapingError[0], m_shapingError[1]}, {m_generator[0], m_generator[1]}, m_step,
            m_inverseStep, m_noiseShaping};
    }

    void restoreFrontPair(const FrontPair& pair)
    {
        m_shapingError[0] = pair.error[0];
        m_shapingError[1] = pair.error[1];
        m_generator[0] = pair.generator[0];
        m_generator[1] = pair.generator[1];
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
