#pragma once

#include "playback/AudioDSPConfiguration.h"
#include "playback/VeskEqualizerPreset.h"

#include <QList>
#include <QString>

namespace vesk {

class AdvancedAudioSettingsStore;

// What the signal-path summary is built from: the processing settings, the
// output policy and the chosen output ("system-default-output" follows the
// system's default).
struct SignalPathSettings {
    AudioDSPConfiguration processing;
    VeskEqualizerPreset equalizerPreset = VeskEqualizerPreset::flat;
    bool sampleRateMatchingEnabled = false;
    bool exclusiveModeEnabled = false;
    QString selectedOutputUID;
};

SignalPathSettings signalPathSettings(const AdvancedAudioSettingsStore& store, const QString& selectedOutputUID);

// One numbered step. The numbers are fixed per stage, so a stage that is
// off leaves a gap in the numbering.
struct SignalPathStep {
    int number = 0;
    QString text;

    friend bool operator==(const SignalPathStep&, const SignalPathStep&) = default;
};

// The processing the settings ask for, top to bottom, and whether the
// direct-path note follows. It states only what is requested; it never
// claims bit-perfect output.
struct SignalPathSummary {
    QList<SignalPathStep> steps;
    bool showsDirectPathNote = false;
};

SignalPathSummary signalPathSummary(const SignalPathSettings& settings);

// The note shown below the steps when nothing processes the audio and the
// output is asked for at its source rate, exclusively, on a chosen device.
QString directPathNote();

} // namespace vesk
