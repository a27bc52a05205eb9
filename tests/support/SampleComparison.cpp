/*
 * Measures how far two runs of samples lie apart, by worst sample and by RMS, and finds the shift
 * that lines them up by trying each lag in turn.
 */
#include "SampleComparison.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::test {

float maxDifference(const float* a, const float* b, size_t count)
{
    float worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

float rmsDifference(const float* a, const float* b, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return count ? float(std::sqrt(sum / double(count))) : 0.0f;
}

int bestLag(const std::vector<float>& expected, const std::vector<float>& actual, int channels, int maxLag)
{
    const long frames = long(std::min(expected.size(), actual.size()) / channels);
    double bestScore = -std::numeric_limits<double>::infinity();
    int best = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double score = 0;
        // Leaving out maxLag frames at both ends keeps i + lag in range: with 100 frames and
        // maxLag 10, i runs 10 to 89 and i + lag 0 to 99.
        for (long i = maxLag; i < frames - maxLag; ++i)
            score += double(expected[size_t(i) * channels]) * actual[size_t(i + lag) * channels];
        // Strictly greater, so the lowest lag wins a tie.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

} // namespace vesk::test
