#include "TapTestSupport.h"

#include "playback/VeskEqualizerPreset.h"

#include <gtest/gtest.h>

#include <complex>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr double kRates[] = {44100, 48000, 96000, 192000};
constexpr double kSettleSeconds = 0.5;
constexpr double kMeasureSeconds = 1.0;

// The chain's gain in dB at `frequency`, measured with a sine on a mono stream.
double measuredGainDB(const AudioDSPConfiguration& config, double frequency, double rate,
    double amplitude = 0.05)
{
    const int settle = static_cast<int>(kSettleSeconds * rate);
    const int measure = static_cast<int>(kMeasureSeconds * rate);
    std::vector<float> samples = sineFrames(frequency, rate, settle + measure, 1, amplitude, {0});
    auto tap = preparedTap(config, rate, 1);
    runThrough(*tap, samples, 1);
    return toDB(amplitudeAt(samples, 1, 0, settle, measure, frequency, rate) / amplitude);
}

// Independent reference: the magnitude of the Audio EQ Cookbook's peaking
// filter (Q = 1) evaluated on the unit circle in long double.
double cookbookPeakingDB(double centre, double gainDB, double frequency, double rate)
{
    using C = std::complex<long double>;
    const long double pi = 3.141592653589793238462643383279L;
    const long double a = std::pow(10.0L, static_cast<long double>(gainDB) / 40.0L);
    const long double w0 = 2.0L * pi * std::min(centre, 0.45 * rate) / rate;
    const long double alpha = std::sin(w0) / 2.0L;
    const C z1 = std::polar(1.0L, -2.0L * pi * frequency / rate);
    const C z2 = z1 * z1;
    const C num = (1.0L + alpha * a) - 2.0L * std::cos(w0) * z1 + (1.0L - alpha * a) * z2;
    const C den = (1.0L + alpha / a) - 2.0L * std::cos(w0) * z1 + (1.0L - alpha / a) * z2;
    return static_cast<double>(20.0L * std::log10(std::abs(num / den)));
}

AudioDSPConfiguration equalizerWith(const QList<float>& gains, float preampDB = 0.0f)
{
    AudioDSPConfiguration c;
    c.equalizerEnabled = true;
    c.equalizerPreampDB = preampDB;
    c.equalizerBandGainsDB = gains;
    return c;
}

} // namespace

TEST(EqualizerResponse, EachSingleBandReachesItsGainAtItsCentre)
{
    for (double rate : kRates) {
        for (int band = 0; band < kEqualizerBandCount; ++band) {
            const float gain = band % 2 == 0 ? 12.0f : -18.0f;
            QList<float> gains(kEqualizerBandCount, 0.0f);
            gains[band] = gain;
            // A centre above 0.45 of the rate filters at 0.45 of the rate.
            const double centre = std::min(kEqualizerBandCentresHz[band], 0.45 * rate);
            const double measured = measuredGainDB(equalizerWith(gains), centre, rate);
            EXPECT_NEAR(measured, gain, 0.5)
                << "band " << kEqualizerBandCentresHz[band] << " Hz at " << rate << " Hz";
        }
    }
}

TEST(EqualizerResponse, PresetsAreTheProductOfTheirBandFiltersPlusPreamp)
{
    const VeskEqualizerPreset presets[] = {VeskEqualizerPreset::rock,
        VeskEqualizerPreset::bassBooster, VeskEqualizerPreset::smallSpeakers,
        VeskEqualizerPreset::vocalBooster};
    const double probes[] = {25, 100, 440, 1000, 3150, 10000};
    for (VeskEqualizerPreset preset : presets) {
        const QList<float> gains = bandGainsDB(preset);
        for (double rate : {44100.0, 192000.0}) {
            for (double f : probes) {
                double expected = preampDB(preset);
                for (int band = 0; band < kEqualizerBandCount; ++band)
                    if (gains[band] != 0.0f)
                        expected += cookbookPeakingDB(kEqualizerBandCentresHz[band], gains[band], f, rate);
                const double measured =
                    measuredGainDB(equalizerWith(gains, preampDB(preset)), f, rate);
                EXPECT_NEAR(measured, expected, 0.05)
                    << rawValue(preset).toStdString() << " at " << f << " Hz, rate " << rate;
            }
        }
    }
}

TEST(EqualizerResponse, PreampScalesEverySampleAndAppliesWithoutBands)
{
    for (float preamp : {-24.0f, -6.0f, 0.0f, 6.0f, 12.0f}) {
        std::vector<float> samples = sineFrames(1000, 48000, 4800, 2, 0.2);
        const std::vector<float> original = samples;
        auto tap = preparedTap(equalizerWith(QList<float>(31, 0.0f), preamp), 48000);
        runThrough(*tap, samples, 2);
        const double factor = std::pow(10.0, preamp / 20.0);
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(samples[i], original[i] * factor, 1e-6) << "preamp " << preamp;
    }
}

TEST(EqualizerResponse, TinyGainsLeaveABandOutAndCutOnlyAroundTheCentre)
{
    // 0.00005 dB is below the threshold: exact pass-through.
    QList<float> tiny(31, 0.0f);
    tiny[17] = 0.00005f;
    std::vector<float> samples = sineFrames(1000, 44100, 2000, 2, 0.5);
    const std::vector<float> original = samples;
    runThrough(*preparedTap(equalizerWith(tiny)), samples, 2);
    EXPECT_EQ(samples, original);
    tiny[17] = -0.0002f;
    runThrough(*preparedTap(equalizerWith(tiny)), samples, 2);
    EXPECT_NE(samples, original);

    // A cut at 1 kHz leaves frequencies far away nearly alone.
    QList<float> cut(31, 0.0f);
    cut[17] = -12.0f;
    EXPECT_NEAR(measuredGainDB(equalizerWith(cut), 50, 44100), 0.0, 0.1);
    EXPECT_NEAR(measuredGainDB(equalizerWith(cut), 15000, 44100), 0.0, 0.2);
}
