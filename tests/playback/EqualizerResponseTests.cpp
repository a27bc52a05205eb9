#include "TapTestSupport.h"

#include "playback/VeskEqualizerPreset.h"
#include "playback/tap/EqualizerStage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr double kRates[] = {44100, 48000, 96000, 192000};
constexpr double kSettleSeconds = 0.5;
constexpr double kMeasureSeconds = 1.0;
// How far the response may stray from what the faders show: at a band's
// centre, and half way between two centres.
constexpr double kCentreToleranceDB = 1.0;
constexpr double kBetweenToleranceDB = 1.5;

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

AudioDSPConfiguration equalizerWith(const QList<float>& gains, float preampDB = 0.0f)
{
    AudioDSPConfiguration c;
    c.equalizerEnabled = true;
    c.equalizerPreampDB = preampDB;
    c.equalizerBandGainsDB = gains;
    return c;
}

// Point 2i is band i's centre, point 2i + 1 the geometric mean of the
// centres of bands i and i + 1.
double pointHz(int point)
{
    const int band = point / 2;
    if (point % 2 == 0)
        return kEqualizerBandCentresHz[band];
    return std::sqrt(kEqualizerBandCentresHz[band] * kEqualizerBandCentresHz[band + 1]);
}

struct Curve {
    std::string name;
    float preampDB = 0.0f;
    std::array<float, kEqualizerBandCount> gainsDB {};

    // What the faders show at a point: preamp plus the fader at a centre,
    // plus the mean of the two neighbouring faders in between.
    double shownDB(int point) const
    {
        const int band = point / 2;
        if (point % 2 == 0)
            return preampDB + gainsDB[band];
        return preampDB + (gainsDB[band] + gainsDB[band + 1]) / 2.0;
    }
    double toleranceDB(int point) const { return point % 2 == 0 ? kCentreToleranceDB : kBetweenToleranceDB; }
};

Curve presetCurve(VeskEqualizerPreset preset)
{
    Curve curve {rawValue(preset).toStdString(), preampDB(preset), {}};
    const QList<float> gains = bandGainsDB(preset);
    for (int band = 0; band < kEqualizerBandCount; ++band)
        curve.gainsDB[band] = gains[band];
    return curve;
}

// Every preset, and smooth random curves: within +-12 dB, neighbouring
// faders at most 3 dB apart.
std::vector<Curve> curvesToFollow()
{
    std::vector<Curve> curves;
    for (VeskEqualizerPreset preset : allEqualizerPresets())
        curves.push_back(presetCurve(preset));
    std::mt19937 random(31);
    std::uniform_real_distribution<float> start(-12.0f, 12.0f);
    std::uniform_real_distribution<float> step(-3.0f, 3.0f);
    std::uniform_real_distribution<float> preamp(-12.0f, 0.0f);
    for (int i = 0; i < 40; ++i) {
        Curve curve {"smooth random curve " + std::to_string(i), preamp(random), {}};
        float gain = start(random);
        for (float& g : curve.gainsDB) {
            g = gain;
            gain = std::clamp(gain + step(random), -12.0f, 12.0f);
        }
        curves.push_back(curve);
    }
    return curves;
}

QList<float> listOf(const std::array<float, kEqualizerBandCount>& gains)
{
    return QList<float>(gains.begin(), gains.end());
}

} // namespace

TEST(EqualizerResponse, FollowsTheFadersAtEveryCentreAndHalfWayBetween)
{
    // The response of the coefficients the stage designs, at the 31 centres
    // and the 30 points between them. (Filters set to their faders' gains
    // overlap and add up: Bass Booster's +6 dB came out as +22.7 dB at 40 Hz.)
    const std::vector<Curve> curves = curvesToFollow();
    auto stage = std::make_unique<tap::EqualizerStage>();
    for (double rate : kRates) {
        for (const Curve& curve : curves) {
            SCOPED_TRACE(curve.name + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            stage->configure(curve.preampDB, curve.gainsDB, rate);
            for (int point = 0; point < 2 * kEqualizerBandCount - 1; ++point)
                EXPECT_NEAR(stage->responseDB(pointHz(point)), curve.shownDB(point), curve.toleranceDB(point))
                    << pointHz(point) << " Hz";
        }
    }
}

TEST(EqualizerResponse, ASineThroughTheTapMeetsTheDesignedResponse)
{
    // Centres and points between them from the bass to the top band,
    // measured on audio: they agree with the coefficients' response and
    // with the faders.
    const int points[] = {6, 7, 14, 34, 45, 57, 58, 59, 60};
    for (VeskEqualizerPreset preset : {VeskEqualizerPreset::bassBooster, VeskEqualizerPreset::rock}) {
        const Curve curve = presetCurve(preset);
        for (double rate : {44100.0, 192000.0}) {
            SCOPED_TRACE(curve.name + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            auto stage = std::make_unique<tap::EqualizerStage>();
            stage->configure(curve.preampDB, curve.gainsDB, rate);
            for (int point : points) {
                const double measured = measuredGainDB(equalizerWith(listOf(curve.gainsDB), curve.preampDB), pointHz(point), rate);
                EXPECT_NEAR(measured, stage->responseDB(pointHz(point)), 0.05) << pointHz(point) << " Hz";
                EXPECT_NEAR(measured, curve.shownDB(point), curve.toleranceDB(point)) << pointHz(point) << " Hz";
            }
        }
    }
}

TEST(EqualizerResponse, EachSingleBandReachesItsGainAtItsCentre)
{
    for (double rate : kRates) {
        for (int band = 0; band < kEqualizerBandCount; ++band) {
            const float gain = band % 2 == 0 ? 12.0f : -18.0f;
            QList<float> gains(kEqualizerBandCount, 0.0f);
            gains[band] = gain;
            const double centre = kEqualizerBandCentresHz[band];
            const double measured = measuredGainDB(equalizerWith(gains), centre, rate);
            EXPECT_NEAR(measured, gain, 0.5) << "band " << centre << " Hz at " << rate << " Hz";
        }
    }
}

TEST(EqualizerResponse, RoughSettingsStayNearTheFadersRangeAndStable)
{
    // Faders far apart from band to band cannot be followed closely, but the
    // solved filters must stay tame: the response anywhere within 5 dB of
    // the faders' range (the zigzag's end bands go furthest past it), the
    // filters stable. Also at low rates, where the top bands get no filter.
    std::vector<Curve> curves;
    Curve zigzag {"zigzag", 0.0f, {}};
    for (int band = 0; band < kEqualizerBandCount; ++band)
        zigzag.gainsDB[band] = band % 2 == 0 ? 18.0f : -18.0f;
    curves.push_back(zigzag);
    for (float gain : {18.0f, -18.0f}) {
        Curve all {"all at " + std::to_string(gain), 0.0f, {}};
        all.gainsDB.fill(gain);
        curves.push_back(all);
        for (int band : {0, 15, 29, 30}) {
            Curve single {"band " + std::to_string(band) + " alone at " + std::to_string(gain), 0.0f, {}};
            single.gainsDB[band] = gain;
            curves.push_back(single);
        }
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> any(-18.0f, 18.0f);
    for (int i = 0; i < 10; ++i) {
        Curve rough {"random faders " + std::to_string(i), 0.0f, {}};
        for (float& g : rough.gainsDB)
            g = any(random);
        curves.push_back(rough);
    }
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    auto stage = std::make_unique<tap::EqualizerStage>();
    for (double rate : {8000.0, 22050.0, 32000.0, 44100.0, 96000.0}) {
        for (const Curve& curve : curves) {
            SCOPED_TRACE(curve.name + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            stage->reset();
            stage->configure(0.0f, curve.gainsDB, rate);
            const auto [lowest, highest] = std::minmax_element(curve.gainsDB.begin(), curve.gainsDB.end());
            const double top = std::max(*highest, 0.0f) + 5.0;
            const double bottom = std::min(*lowest, 0.0f) - 5.0;
            for (int i = 0; i < 400; ++i) {
                const double f = 10.0 * std::pow(0.49 * rate / 10.0, i / 399.0);
                const double response = stage->responseDB(f);
                ASSERT_TRUE(response <= top && response >= bottom) << response << " dB at " << f << " Hz";
            }
            // Noise for a second: the output stays bounded.
            float largest = 0.0f;
            for (int i = 0; i < static_cast<int>(rate); ++i)
                largest = std::max(largest, std::fabs(stage->process(3, noise(random))));
            EXPECT_LT(largest, 40.0f);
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
