#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The equalizer's preset catalogue, in list order. The raw value (the case
// name, e.g. "bassBooster") is the stored form and the identity of a preset.
// `custom` marks gains the user has edited away from a preset; choosing it
// never changes the gains.
enum class VeskEqualizerPreset {
    flat,
    acoustic,
    bassBooster,
    bassReducer,
    classical,
    dance,
    deep,
    electronic,
    hipHop,
    jazz,
    latin,
    loudness,
    lounge,
    piano,
    pop,
    rhythmAndBlues,
    rock,
    smallSpeakers,
    spokenWord,
    trebleBooster,
    trebleReducer,
    vocalBooster,
    custom,
};

// Every preset, in list order.
const QList<VeskEqualizerPreset>& allEqualizerPresets();

QString rawValue(VeskEqualizerPreset preset);
// The preset whose raw value equals `raw` exactly (case-sensitive), else none;
// callers fall back to `flat`.
std::optional<VeskEqualizerPreset> equalizerPresetFromRawValue(const QString& raw);

QString title(VeskEqualizerPreset preset);
float preampDB(VeskEqualizerPreset preset);
// The preset's ten-point curve spread over the 31 bands; zeros for `flat` and `custom`.
QList<float> bandGainsDB(VeskEqualizerPreset preset);

// Spreads a ten-point octave curve (gains at 31.25, 62.5, ... 16000 Hz) over
// the 31 bands, linearly on a logarithmic frequency axis. A curve of any
// other length yields 31 zeros.
QList<float> interpolateOctaveCurve(const QList<float>& curve);

} // namespace vesk
