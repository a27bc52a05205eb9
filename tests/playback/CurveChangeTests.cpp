#include "CurveChangeOvershoot.h"

#include "playback/VeskEqualizerPreset.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// A change of curve while the music plays may not rise more than this above
// the louder of the two curves' steady levels.
constexpr double kAllowedOvershootDB = 1.0;

} // namespace

// Every ordered pair of presets, at both common rates: the music moves from
// one response to the other without a burst. (With memories taken over at
// the old preamp's level and faded in from its start, the new cascade burst
// up to +14 dB, to full scale, going from Loudness to Bass Reducer, Deep or
// Small Speakers.)
TEST(EqualizerCurveChange, EveryPresetPairStaysWithinTheLouderSteadyLevel)
{
    QList<VeskEqualizerPreset> presets = allEqualizerPresets();
    presets.removeAll(VeskEqualizerPreset::custom);
    for (double rate : {44100.0, 48000.0}) {
        CurveChangeOvershoot meter(rate);
        for (VeskEqualizerPreset from : presets) {
            for (VeskEqualizerPreset to : presets) {
                if (from == to)
                    continue;
                EXPECT_LE(meter.overshootDB(presetEqualizer(from), presetEqualizer(to)), kAllowedOvershootDB)
                    << qPrintable(title(from)) << " -> " << qPrintable(title(to)) << " at " << rate << " Hz";
            }
        }
    }
}

// The equalizer switched on and off, single faders jumped, a curve changed
// again while the previous change still moves.
TEST(EqualizerCurveChange, SwitchesFaderJumpsAndChangesInARowStayWithinTheLouderSteadyLevel)
{
    const AudioDSPConfiguration off;
    const AudioDSPConfiguration loudness = presetEqualizer(VeskEqualizerPreset::loudness);
    const auto fader = [](int band, float gainDB) {
        AudioDSPConfiguration c;
        c.equalizerEnabled = true;
        c.equalizerBandGainsDB[band] = gainDB;
        return c;
    };
    const auto buffers = [](int n) { return long(n) * CurveChangeOvershoot::kBufferFrames; };
    const struct {
        const char* name;
        AudioDSPConfiguration from;
        std::vector<CurveChangeOvershoot::Change> changes;
    } cases[] = {
        {"equalizer on", off, {{0, loudness}}},
        {"equalizer off", loudness, {{0, off}}},
        {"25 Hz fader to +18 dB", fader(1, 0.0f), {{0, fader(1, 18.0f)}}},
        {"25 Hz fader from +18 to -18 dB", fader(1, 18.0f), {{0, fader(1, -18.0f)}}},
        {"a preset, another one buffer later",
            loudness, {{0, presetEqualizer(VeskEqualizerPreset::smallSpeakers)},
                          {buffers(1), presetEqualizer(VeskEqualizerPreset::bassReducer)}}},
        {"a preset, then a fader and the switch",
            loudness, {{0, presetEqualizer(VeskEqualizerPreset::deep)}, {buffers(2), fader(0, 12.0f)},
                          {buffers(5), off}}},
    };
    for (double rate : {44100.0, 48000.0}) {
        CurveChangeOvershoot meter(rate);
        for (const auto& test : cases)
            EXPECT_LE(meter.overshootDB(test.from, test.changes), kAllowedOvershootDB) << test.name << " at " << rate;
    }
}
