/*
 * Turns the stored audio settings and the chosen output into numbered lines of text and a flag for
 * the direct-path note. signalPathSettings copies the store's values into a plain struct, and
 * signalPathSummary works from that struct alone, so the same struct gives the same summary
 * whatever the store does later. The wording follows what is asked for; no device state is
 * consulted.
 */
#include "ui/audio/SignalPathSummary.h"

#include "ui/audio/AudioReadouts.h"

#include "playback/AdvancedAudioSettingsStore.h"
#include "state/queue/QueuePreferences.h"

namespace vesk {

SignalPathSettings signalPathSettings(const AdvancedAudioSettingsStore& store, const QString& selectedOutputUID)
{
    SignalPathSettings settings;
    settings.processing = store.dspConfiguration();
    settings.equalizerPreset = store.equalizerPreset();
    settings.sampleRateMatchingEnabled = store.sampleRateMatchingEnabled();
    settings.exclusiveModeEnabled = store.exclusiveModeEnabled();
    settings.selectedOutputUID = selectedOutputUID;
    return settings;
}

SignalPathSummary signalPathSummary(const SignalPathSettings& settings)
{
    const AudioDSPConfiguration& p = settings.processing;
    // With the system default selected, step 7 reads as shared output even while exclusive mode is
    // on.
    const bool specificOutput = settings.selectedOutputUID != QueuePreferences::kSystemDefaultOutput;
    SignalPathSummary summary;
    QList<SignalPathStep>& steps = summary.steps;
    // Steps 1, 6 and 7 are present whatever the settings. With only the equalizer and dither on,
    // the numbers run 1, 3, 5, 6, 7.
    steps.append({1, QStringLiteral("Source decoded by FFmpeg")});
    if (p.channelMixerEnabled)
        steps.append({2, QStringLiteral("Eight-channel routing, trim, mute, solo and polarity stage")});
    if (p.equalizerEnabled)
        steps.append({3, QStringLiteral("31-band third-octave equalizer \u2014 ") + title(settings.equalizerPreset)});
    if (p.crossfeedEnabled) {
        steps.append({4, QStringLiteral("Headphone crossfeed \u2014 %1%, %2")
                             .arg(truncatedPercent(p.crossfeedAmount))
                             .arg(hertzText(p.crossfeedCutoffHz))});
    }
    if (p.ditherEnabled)
        steps.append({5, QStringLiteral("TPDF dither and noise shaping \u2014 %1-bit").arg(p.ditherTargetBitDepth)});
    steps.append({6, settings.sampleRateMatchingEnabled ? QStringLiteral("Output sample-rate matching requested")
                                                         : QStringLiteral("The output keeps its own sample rate")});
    steps.append({7, settings.exclusiveModeEnabled && specificOutput ? QStringLiteral("Exclusive device lock requested")
                                                                     : QStringLiteral("Shared ALSA output")});
    // A single stage that is on rules the note out, even when both output requests are met on a
    // chosen device.
    const bool anyStageOn = p.equalizerEnabled || p.crossfeedEnabled || p.ditherEnabled || p.channelMixerEnabled;
    summary.showsDirectPathNote =
        !anyStageOn && settings.sampleRateMatchingEnabled && settings.exclusiveModeEnabled && specificOutput;
    return summary;
}

QString directPathNote()
{
    return QStringLiteral(
        "Direct-path conditions are requested, but Vesk does not label its playback as bit-perfect because the "
        "decoder, the sound system and the device driver do not expose a proof of unchanged output bits.");
}

} // namespace vesk
