/*
 * Holds the preset table and answers questions about a preset from its row. Lookups by preset
 * index the table directly, while the lookup from a stored string searches it. Band gains start
 * from the row's ten-point curve, which bandGainsDB hands to interpolateOctaveCurve to spread over
 * the equalizer's bands. The table is constant, so the functions share no changing state.
 */
#include "playback/VeskEqualizerPreset.h"

#include "playback/AudioDSPConfiguration.h"

#include <array>
#include <cmath>

namespace vesk {

namespace {

constexpr int kCurvePointCount = 10;
// Each anchor is twice the one before, so neighbours lie one octave apart. The band search below
// needs them in ascending order.
constexpr std::array<double, kCurvePointCount> kCurveAnchorsHz = {
    31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// One row of the table. The gains in curve count only when hasCurve is set, and each belongs to
// the anchor at the same index.
struct PresetEntry {
    VeskEqualizerPreset preset;
    const char* rawValue;
    const char* title;
    float preampDB;
    bool hasCurve;
    std::array<float, kCurvePointCount> curve;
};

// clang-format off
const std::array<PresetEntry, 23> kPresets = {{
    {VeskEqualizerPreset::flat, "flat", "Flat", 0, false, {}},
    {VeskEqualizerPreset::acoustic, "acoustic", "Acoustic", 0, true, {0, 0, 1, 2, 2, 1, 2, 3, 3, 2}},
    {VeskEqualizerPreset::bassBooster, "bassBooster", "Bass Booster", -3, true, {6, 5, 4, 3, 1, 0, 0, 0, 0, 0}},
    {VeskEqualizerPreset::bassReducer, "bassReducer", "Bass Reducer", 0, true, {-6, -5, -4, -3, -1, 0, 0, 0, 0, 0}},
    {VeskEqualizerPreset::classical, "classical", "Classical", 0, true, {0, 0, 0, 0, 0, 0, -1, -2, -2, -3}},
    {VeskEqualizerPreset::dance, "dance", "Dance", -3, true, {5, 4, 2, 0, 0, -2, -2, 0, 3, 4}},
    {VeskEqualizerPreset::deep, "deep", "Deep", -3, true, {5, 4, 2, 1, 0, -1, -2, -2, 0, 2}},
    {VeskEqualizerPreset::electronic, "electronic", "Electronic", -3, true, {4, 3, 1, 0, -2, 2, 1, 1, 4, 5}},
    {VeskEqualizerPreset::hipHop, "hipHop", "Hip-Hop", -3, true, {5, 4, 2, 1, -1, -1, 1, 0, 2, 3}},
    {VeskEqualizerPreset::jazz, "jazz", "Jazz", 0, true, {3, 2, 1, 2, -1, -1, 0, 1, 2, 3}},
    {VeskEqualizerPreset::latin, "latin", "Latin", 0, true, {4, 3, 0, 0, -1, -1, -1, 0, 3, 4}},
    {VeskEqualizerPreset::loudness, "loudness", "Loudness", -5, true, {6, 5, 2, 0, -2, -1, 0, 1, 4, 5}},
    {VeskEqualizerPreset::lounge, "lounge", "Lounge", 0, true, {-1, 1, 3, 2, 0, -1, 0, 1, 2, 1}},
    {VeskEqualizerPreset::piano, "piano", "Piano", 0, true, {2, 1, 0, 2, 2, 1, 3, 4, 3, 2}},
    {VeskEqualizerPreset::pop, "pop", "Pop", 0, true, {-1, 1, 3, 3, 1, -1, -2, -2, -1, 0}},
    {VeskEqualizerPreset::rhythmAndBlues, "rhythmAndBlues", "R&B", 0, true, {3, 6, 5, 1, -2, -1, 2, 3, 4, 5}},
    {VeskEqualizerPreset::rock, "rock", "Rock", -3, true, {5, 3, -1, -2, -1, 2, 4, 5, 5, 5}},
    {VeskEqualizerPreset::smallSpeakers, "smallSpeakers", "Small Speakers", -2, true, {-6, -4, -2, 0, 2, 4, 5, 6, 6, 5}},
    {VeskEqualizerPreset::spokenWord, "spokenWord", "Spoken Word", 0, true, {-4, -3, -2, 0, 3, 5, 5, 3, 0, -2}},
    {VeskEqualizerPreset::trebleBooster, "trebleBooster", "Treble Booster", -2, true, {0, 0, 0, 0, 0, 1, 3, 4, 5, 6}},
    {VeskEqualizerPreset::trebleReducer, "trebleReducer", "Treble Reducer", 0, true, {0, 0, 0, 0, 0, -1, -3, -4, -5, -6}},
    {VeskEqualizerPreset::vocalBooster, "vocalBooster", "Vocal Booster", -2, true, {-2, -3, -3, 0, 3, 4, 4, 3, 1, -1}},
    {VeskEqualizerPreset::custom, "custom", "Custom", 0, false, {}},
}};
// clang-format on

const PresetEntry& entry(VeskEqualizerPreset preset)
{
    // The enumerator's value is the row number, so the rows must keep the enum's exact order: a
    // preset added to one has to be added to the other at the same place.
    return kPresets[static_cast<size_t>(preset)];
}

} // namespace

const QList<VeskEqualizerPreset>& allEqualizerPresets()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<VeskEqualizerPreset> presets = [] {
        QList<VeskEqualizerPreset> list;
        for (const PresetEntry& e : kPresets)
            list.append(e.preset);
        return list;
    }();
    return presets;
}

QString rawValue(VeskEqualizerPreset preset)
{
    return QString::fromLatin1(entry(preset).rawValue);
}

std::optional<VeskEqualizerPreset> equalizerPresetFromRawValue(const QString& raw)
{
    for (const PresetEntry& e : kPresets) {
        if (raw == QLatin1String(e.rawValue))
            return e.preset;
    }
    return std::nullopt;
}

QString title(VeskEqualizerPreset preset)
{
    return QString::fromUtf8(entry(preset).title);
}

float preampDB(VeskEqualizerPreset preset)
{
    return entry(preset).preampDB;
}

QList<float> bandGainsDB(VeskEqualizerPreset preset)
{
    const PresetEntry& e = entry(preset);
    if (!e.hasCurve)
        return QList<float>(kEqualizerBandCount, 0.0f);
    return interpolateOctaveCurve(QList<float>(e.curve.begin(), e.curve.end()));
}

QList<float> interpolateOctaveCurve(const QList<float>& curve)
{
    QList<float> gains(kEqualizerBandCount, 0.0f);
    // Besides rejecting a malformed curve, this keeps every curve index below in range.
    if (curve.size() != kCurvePointCount)
        return gains;
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        const double f = kEqualizerBandCentresHz[band];
        // Bands at or beyond an end anchor take that anchor's gain, so nothing is extrapolated and
        // the search below has an anchor on either side.
        if (f <= kCurveAnchorsHz.front()) {
            gains[band] = curve.front();
        } else if (f >= kCurveAnchorsHz.back()) {
            gains[band] = curve.back();
        } else {
            // Finds the first anchor not below f. For 100 Hz, k stops at 2 (125 Hz), and t is
            // log2(100 / 62.5), about 0.68; with gains of 5 and 4 dB at the two anchors the band
            // gets about 4.32 dB.
            int k = 1;
            while (k < kCurvePointCount - 1 && f > kCurveAnchorsHz[k])
                ++k;
            const float t = static_cast<float>(
                (std::log2(f) - std::log2(kCurveAnchorsHz[k - 1]))
                / (std::log2(kCurveAnchorsHz[k]) - std::log2(kCurveAnchorsHz[k - 1])));
            gains[band] = curve[k - 1] + (curve[k] - curve[k - 1]) * t;
        }
    }
    return gains;
}

} // namespace vesk
