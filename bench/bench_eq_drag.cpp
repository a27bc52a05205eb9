// A fader drag in the equalizer while the music plays, heard and seen.
//
// 3 s of a 100 Hz tone at -18 dBFS, 48 kHz stereo, run in 512-frame buffers
// through the processing tap, while the real equalizer editor (offscreen)
// has its 100 Hz fader dragged from 0 to +12 dB in 240 mouse steps between
// 0.5 s and 2.5 s. Each change the store publishes reaches the tap the way
// the player engine hands it on (only the group that changed), and the tap
// takes it at the next buffer. Time runs on the audio's clock, so the
// slider's drag throttling sees the drag as a user's.
//
// Then two more runs of the same length, each through a tap of its own, with
// switches flipped in the settings store as the panels flip them:
// - presets: Bass Booster and Flat in turn, ten changes 0.2 s apart from
//   0.5 s on, on the same tone;
// - the channel mixer: mute, unmute, solo, unsolo, polarity on and off, Swap
//   L/R, Identity, a trim, Identity, then Swap L/R and the mixer switched
//   off and on again, 0.15 s apart from 0.5 s on, on the tone at the left
//   and its cosine at the right (so that a swap is a change).
// Each is measured as the drag is, above 2 kHz from 0.5 s on. A third run
// switches the crossfeed on at 0.5 s and off at 1 s on a 1 kHz tone (sine at
// the left, cosine at the right); each switch is measured by its largest
// third difference against the steady signal's, and above 4 kHz. A fourth
// moves the crossfeed's Low-pass on the same tone, up and down, far and
// near, with and without the amount, and then drags both sliders; each move
// is measured as the switch is, the drag above 4 kHz. Both crossfeed runs
// go at 44.1 kHz and at 48 kHz; the last line gives the worse.
//
// Then every ordered pair of presets at 44.1 and 48 kHz (924 changes), each
// through a tap of its own, on 31 tones at the band centres: how far the
// 200 ms after the change rise above the louder of the two curves' steady
// levels (see tests/playback/CurveChangeOvershoot.h).
//
// Prints what it measured; the last line is
//   residue_db=<largest sample above 2 kHz, 0.5 ... 2.6 s, dBFS>
//   end_gain_db=<gain at 100 Hz at the end> step_ms_p99=<99th percentile of
//   one mouse step: store write, hand-off and repaint, in ms>
//   preset_residue_db=<the same as residue_db, for the preset changes>
//   preset_pairs_overshoot_db=<the worst rise over all preset pairs, dB>
//   switch_residue_db=<the same, for the mixer's switches (the largest; each
//   switch's own is printed on an earlier line)>
//   crossfeed_step_db=<the crossfeed switch's largest third difference
//   against the steady signal's, dB (the worse of on and off)>
//   crossfeed_residue_db=<the same switches above 4 kHz, dBFS>
//   crossfeed_cutoff_step_db=<the same as crossfeed_step_db, for the
//   Low-pass moves>
//   crossfeed_cutoff_residue_db=<the Low-pass moves and the drag above
//   4 kHz, dBFS (the largest)>
// With --keep DIR the output is left as DIR/ours.wav (32-bit float) and the
// gains the tap received as DIR/changes.txt ("<seconds> <gain dB>" lines).
#include "../tests/playback/CurveChangeOvershoot.h"
#include "../tests/playback/HighBandResidue.h"

#include "playback/AdvancedAudioSettingsStore.h"
#include "playback/AudioDSPParameterGroup.h"
#include "playback/tap/VeskAudioMeterTap.h"
#include "platform/VeskPreferences.h"
#include "ui/audio/EqualizerEditor.h"
#include "ui/audio/GainFader.h"
#include "ui/common/WindowSafeSlider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

using namespace vesk;

namespace {

constexpr double kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBufferFrames = 512;
constexpr double kSeconds = 3.0;
constexpr double kToneHz = 100;
constexpr double kToneDBFS = -18;
constexpr int kBand = 7; // 100 Hz
constexpr double kTargetDB = 12;
constexpr int kMouseSteps = 240;
constexpr double kDragStart = 0.5;
constexpr double kDragEnd = 2.5;
constexpr double kResidueEnd = 2.6;

// Where the slider's knob lies, as the slider's style draws it.
struct SliderGeometry {
    QRect groove;
    QRect knob;
    int travel = 0;
};

SliderGeometry geometryOf(const WindowSafeSlider& slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.upsideDown = !slider.invertedAppearance();
    option.subControls = QStyle::SC_All;
    SliderGeometry g;
    g.groove = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
    g.knob = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    g.travel = std::max(g.groove.height() - g.knob.height(), 1);
    return g;
}

// The fader's value with the knob's top edge at `top`.
double valueWithKnobAt(const WindowSafeSlider& slider, const SliderGeometry& g, int top)
{
    const int position = QStyle::sliderValueFromPosition(
        slider.minimum(), slider.maximum(), std::clamp(top - g.groove.y(), 0, g.travel), g.travel, true);
    return slider.minimumValue() + (slider.maximumValue() - slider.minimumValue()) * position / slider.maximum();
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void sendToTap(VeskAudioMeterTap& tap, const AudioDSPConfiguration& previous, const AudioDSPConfiguration& c)
{
    const QList<AudioDSPParameterGroup> groups = changedDSPParameterGroups(previous, c);
    if (groups == QList<AudioDSPParameterGroup>{AudioDSPParameterGroup::Equalizer})
        tap.configureEqualizer(c.equalizerEnabled, c.equalizerPreampDB, c.equalizerBandGainsDB);
    else if (!groups.isEmpty())
        tap.configureDSP(c);
}

// The tone at `frames` frames of stereo: the sine at the left, and at the
// right the same or, with `quadrature`, its cosine.
std::vector<float> toneFrames(long frames, bool quadrature, double toneHz = kToneHz, double rate = kRate)
{
    const double amplitude = std::pow(10.0, kToneDBFS / 20.0);
    std::vector<float> audio(static_cast<size_t>(frames) * kChannels);
    for (long f = 0; f < frames; ++f) {
        const double phase = 2.0 * std::numbers::pi * toneHz * f / rate;
        audio[f * 2] = static_cast<float>(amplitude * std::sin(phase));
        audio[f * 2 + 1] = static_cast<float>(amplitude * (quadrature ? std::cos(phase) : std::sin(phase)));
    }
    return audio;
}

// A switch flipped in the settings store at a moment of the audio's clock.
struct Flip {
    const char* name;
    double at;
    std::function<void(AdvancedAudioSettingsStore&)> act;
};

struct FlipRun {
    double residueDB = 0.0;
    // Each flip's own, from just before it to the next.
    std::vector<double> flipResidueDB;
    int changes = 0;
    std::vector<float> audio;
};

// Plays the tone for kSeconds at `rate` through a tap of its own whose
// settings store starts as `setUp` leaves it, flipping `flips` on the way.
FlipRun runFlips(const std::function<void(AdvancedAudioSettingsStore&)>& setUp, const std::vector<Flip>& flips,
    bool quadrature, double toneHz = kToneHz, double rate = kRate)
{
    QTemporaryDir home;
    VeskPreferences preferences(home.path() + QStringLiteral("/preferences.json"));
    AdvancedAudioSettingsStore store(preferences);
    setUp(store);
    auto tap = std::make_unique<VeskAudioMeterTap>();
    AudioDSPConfiguration sent = store.dspConfiguration();
    tap->configureDSP(sent);
    tap->prepare(VeskAudioFormat {rate, kChannels, VeskSampleFormat::Float32}, kBufferFrames);
    FlipRun run;
    store.onConfigurationChanged = [&](const AudioDSPConfiguration& c) {
        sendToTap(*tap, sent, c);
        sent = c;
        ++run.changes;
    };
    const long frames = static_cast<long>(kSeconds * rate);
    std::vector<float> audio = toneFrames(frames, quadrature, toneHz, rate);
    size_t next = 0;
    for (long start = 0; start < frames; start += kBufferFrames) {
        while (next < flips.size() && flips[next].at <= start / rate)
            flips[next++].act(store);
        const int count = static_cast<int>(std::min<long>(kBufferFrames, frames - start));
        tap->process(audio.data() + static_cast<size_t>(start) * kChannels, count);
    }
    const long end = long(kResidueEnd * rate);
    run.residueDB = test::highBandResidueDB(audio, kChannels, rate, 2000, long(kDragStart * rate), end);
    for (size_t i = 0; i < flips.size(); ++i) {
        const long from = long((flips[i].at - 0.01) * rate);
        const long to = i + 1 < flips.size() ? long(flips[i + 1].at * rate) : end;
        run.flipResidueDB.push_back(test::highBandResidueDB(audio, kChannels, rate, 2000, from, to));
    }
    run.audio = std::move(audio);
    return run;
}

// The largest third difference of either channel over frames [from, to):
// a step in the signal shows there at its full height, a tone only with
// its own curvature.
double largestThirdDifference(const std::vector<float>& audio, long from, long to)
{
    double largest = 0.0;
    for (long f = std::max(from, 3L); f < to; ++f) {
        for (int c = 0; c < kChannels; ++c) {
            const auto x = [&](long at) { return double(audio[size_t(at) * kChannels + c]); };
            largest = std::max(largest, std::fabs(x(f) - 3.0 * x(f - 1) + 3.0 * x(f - 2) - x(f - 3)));
        }
    }
    return largest;
}

// How a switch at `at` seconds shows: its largest third difference against
// the steady signal's on either side, in dB, and what it leaves above 4 kHz
// in dBFS.
struct SwitchStep {
    double stepDB;
    double residueDB;
};

SwitchStep switchStepAt(const std::vector<float>& audio, double at, double rate)
{
    const auto frame = [rate](double seconds) { return long(seconds * rate); };
    const double steady = std::max(largestThirdDifference(audio, frame(at - 0.1), frame(at - 0.005)),
        largestThirdDifference(audio, frame(at + 0.05), frame(at + 0.15)));
    const double step = largestThirdDifference(audio, frame(at - 0.005), frame(at + 0.05));
    return {20.0 * std::log10(step / steady),
        test::highBandResidueDB(audio, kChannels, rate, 4000, frame(at - 0.01), frame(at + 0.1))};
}

// Every ordered pair of presets at 44.1 and 48 kHz, each change through a
// tap of its own (see CurveChangeOvershoot.h): the worst rise above the
// louder steady level, in dB.
struct PresetPairs {
    double worstDB = -100.0;
    QString worst;
    int changes = 0;
    int aboveOneDB = 0;
};

PresetPairs measurePresetPairs()
{
    QList<VeskEqualizerPreset> presets = allEqualizerPresets();
    presets.removeAll(VeskEqualizerPreset::custom);
    PresetPairs pairs;
    for (double rate : {44100.0, 48000.0}) {
        test::CurveChangeOvershoot meter(rate);
        for (VeskEqualizerPreset from : presets) {
            for (VeskEqualizerPreset to : presets) {
                if (from == to)
                    continue;
                const double overshoot = meter.overshootDB(test::presetEqualizer(from), test::presetEqualizer(to));
                ++pairs.changes;
                if (overshoot > 1.0)
                    ++pairs.aboveOneDB;
                if (overshoot > pairs.worstDB) {
                    pairs.worstDB = overshoot;
                    pairs.worst = QStringLiteral("%1 -> %2 at %3 Hz").arg(title(from), title(to)).arg(rate);
                }
            }
        }
    }
    return pairs;
}

bool writeFloatWav(const QString& path, const std::vector<float>& samples)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto u32 = [&](quint32 v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    const quint32 bytes = quint32(samples.size() * sizeof(float));
    file.write("RIFF");
    u32(36 + bytes);
    file.write("WAVEfmt ");
    u32(16);
    u16(3); // IEEE float
    u16(kChannels);
    u32(quint32(kRate));
    u32(quint32(kRate) * kChannels * 4);
    u16(kChannels * 4);
    u16(32);
    file.write("data");
    u32(bytes);
    return file.write(reinterpret_cast<const char*>(samples.data()), bytes) == qint64(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString keep;
    const QStringList arguments = app.arguments();
    if (const int at = int(arguments.indexOf(QStringLiteral("--keep"))); at > 0 && at + 1 < arguments.size())
        keep = arguments[at + 1];

    // The settings of this run, never the user's.
    QTemporaryDir home;
    VeskPreferences preferences(home.path() + QStringLiteral("/preferences.json"));
    AdvancedAudioSettingsStore store(preferences);
    store.applyPreset(VeskEqualizerPreset::flat);
    store.setEqualizerEnabled(true);

    VeskAudioMeterTap tap;
    AudioDSPConfiguration sent = store.dspConfiguration();
    tap.configureDSP(sent);
    tap.prepare(VeskAudioFormat {kRate, kChannels, VeskSampleFormat::Float32}, kBufferFrames);

    double now = 0.0; // the audio's clock, in seconds
    QList<QPair<double, float>> changes;
    store.onConfigurationChanged = [&](const AudioDSPConfiguration& c) {
        sendToTap(tap, sent, c);
        sent = c;
        changes.append({now, c.equalizerBandGainsDB[kBand]});
    };

    EqualizerEditor editor(store);
    editor.resize(800, 300);
    editor.show();
    QApplication::processEvents();
    WindowSafeSlider& fader = *editor.bandFaders()[kBand]->slider();
    fader.setUptimeSource([&] { return now; });

    // From the knob's centre at 0 dB to where the knob reads nearest +12 dB.
    const SliderGeometry g = geometryOf(fader);
    const QPoint press(fader.width() / 2, g.knob.center().y());
    const int grab = press.y() - g.knob.top();
    int bestTop = g.knob.top();
    for (int top = g.groove.y(); top <= g.groove.y() + g.travel; ++top) {
        if (std::fabs(valueWithKnobAt(fader, g, top) - kTargetDB) < std::fabs(valueWithKnobAt(fader, g, bestTop) - kTargetDB))
            bestTop = top;
    }
    const int endY = bestTop + grab;

    const long frames = static_cast<long>(kSeconds * kRate);
    const double amplitude = std::pow(10.0, kToneDBFS / 20.0);
    std::vector<float> audio = toneFrames(frames, false);

    // Mouse step i (0: the press, kMouseSteps: the release) happens at
    // kDragStart + i / kMouseSteps of the drag's span.
    std::vector<double> stepMs;
    int nextStep = 0;
    for (long start = 0; start < frames; start += kBufferFrames) {
        now = start / kRate;
        while (nextStep <= kMouseSteps && kDragStart + (kDragEnd - kDragStart) * nextStep / kMouseSteps <= now) {
            const double t0 = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
            if (nextStep == 0) {
                sendMouse(&fader, QEvent::MouseButtonPress, press, Qt::LeftButton);
            } else {
                const QPoint at(press.x(), press.y() + int(std::lround(double(endY - press.y()) * nextStep / kMouseSteps)));
                sendMouse(&fader, QEvent::MouseMove, at, Qt::LeftButton);
                if (nextStep == kMouseSteps)
                    sendMouse(&fader, QEvent::MouseButtonRelease, at, Qt::NoButton);
            }
            // The repaint of what the step changed.
            QApplication::processEvents();
            const double t1 = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
            if (nextStep > 0)
                stepMs.push_back(t1 - t0);
            ++nextStep;
        }
        const int count = static_cast<int>(std::min<long>(kBufferFrames, frames - start));
        tap.process(audio.data() + static_cast<size_t>(start) * kChannels, count);
    }

    const double residue = test::highBandResidueDB(audio, kChannels, kRate, 2000, long(kDragStart * kRate),
        long(kResidueEnd * kRate));
    // The tone's level over the last quarter second against its input level.
    const long from = frames - long(0.25 * kRate);
    double s = 0, c = 0;
    for (long f = from; f < frames; ++f) {
        const double phase = 2.0 * std::numbers::pi * kToneHz * f / kRate;
        s += audio[f * 2] * std::sin(phase);
        c += audio[f * 2] * std::cos(phase);
    }
    const double endGain = 20.0 * std::log10(2.0 * std::hypot(s, c) / double(frames - from) / amplitude);
    std::sort(stepMs.begin(), stepMs.end());
    const double p99 = stepMs.empty() ? 0.0 : stepMs[std::min(stepMs.size() - 1, size_t(std::ceil(0.99 * stepMs.size())) - 1)];

    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        if (!writeFloatWav(keep + QStringLiteral("/ours.wav"), audio))
            std::fprintf(stderr, "could not write %s/ours.wav\n", qPrintable(keep));
        QFile list(keep + QStringLiteral("/changes.txt"));
        if (list.open(QIODevice::WriteOnly | QIODevice::Text)) {
            for (const auto& [seconds, gain] : changes)
                list.write(QStringLiteral("%1 %2\n").arg(seconds, 0, 'f', 6).arg(double(gain), 0, 'g', 9).toUtf8());
        }
    }
    // Presets in turn.
    std::vector<Flip> presets;
    for (int i = 0; i < 10; ++i) {
        const VeskEqualizerPreset preset = i % 2 == 0 ? VeskEqualizerPreset::bassBooster : VeskEqualizerPreset::flat;
        presets.push_back({i % 2 == 0 ? "Bass Booster" : "Flat", kDragStart + 0.2 * i,
            [preset](AdvancedAudioSettingsStore& s) { s.applyPreset(preset); }});
    }
    const FlipRun presetRun = runFlips(
        [](AdvancedAudioSettingsStore& s) {
            s.applyPreset(VeskEqualizerPreset::flat);
            s.setEqualizerEnabled(true);
        },
        presets, false);

    // The channel mixer's switches.
    using Store = AdvancedAudioSettingsStore;
    const QList<qint64> identityMap {0, 1, 2, 3, 4, 5, 6, 7};
    const QList<float> noTrims(kMixerChannelCount, 0.0f);
    const QList<bool> noFlags(kMixerChannelCount, false);
    const auto identity = [&](Store& s) { s.applyChannelLayout(identityMap, noTrims, noFlags, noFlags, noFlags); };
    const std::vector<std::pair<const char*, std::function<void(Store&)>>> switches = {
        {"mute", [](Store& s) { s.setChannelMute(true, 0); }},
        {"unmute", [](Store& s) { s.setChannelMute(false, 0); }},
        {"solo", [](Store& s) { s.setChannelSolo(true, 1); }},
        {"unsolo", [](Store& s) { s.setChannelSolo(false, 1); }},
        {"polarity", [](Store& s) { s.setChannelPolarityInverted(true, 0); }},
        {"polarity off", [](Store& s) { s.setChannelPolarityInverted(false, 0); }},
        {"swap", [](Store& s) { s.swapFrontChannels(); }},
        {"identity", identity},
        {"trim", [](Store& s) { s.setChannelGain(0, -12.0f); }},
        {"identity", identity},
        {"swap", [](Store& s) { s.swapFrontChannels(); }},
        {"mixer off", [](Store& s) { s.setChannelMixerEnabled(false); }},
        {"mixer on", [](Store& s) { s.setChannelMixerEnabled(true); }},
    };
    std::vector<Flip> flips;
    for (size_t i = 0; i < switches.size(); ++i)
        flips.push_back({switches[i].first, kDragStart + 0.15 * double(i), switches[i].second});
    const FlipRun switchRun = runFlips([](Store& s) { s.setChannelMixerEnabled(true); }, flips, true);

    // The crossfeed's switch, on and off, on a 1 kHz tone (sine at the left,
    // cosine at the right, so that what crosses over is a change).
    const std::vector<Flip> crossfeedFlips = {
        {"crossfeed on", 0.5, [](Store& s) { s.setCrossfeedEnabled(true); }},
        {"crossfeed off", 1.0, [](Store& s) { s.setCrossfeedEnabled(false); }},
    };
    // The crossfeed's runs go at both common rates: its ramps and filter
    // follow the rate, so a move can be clean at one and click at the other.
    constexpr double kCrossfeedRates[] = {44100.0, 48000.0};
    double crossfeedStepDB = -100.0;
    double crossfeedResidueDB = -400.0;
    for (const double rate : kCrossfeedRates) {
        const FlipRun crossfeedRun = runFlips([](Store&) {}, crossfeedFlips, true, 1000.0, rate);
        std::printf("crossfeed switch, 1 kHz at %.0f dBFS, %.1f kHz:", kToneDBFS, rate / 1000.0);
        for (size_t i = 0; i < crossfeedFlips.size(); ++i) {
            const SwitchStep step = switchStepAt(crossfeedRun.audio, crossfeedFlips[i].at, rate);
            crossfeedStepDB = std::max(crossfeedStepDB, step.stepDB);
            crossfeedResidueDB = std::max(crossfeedResidueDB, step.residueDB);
            std::printf(" %s: step %.1f dB above the steady third difference, %.1f dBFS above 4 kHz%s",
                crossfeedFlips[i].name, step.stepDB, step.residueDB, i + 1 < crossfeedFlips.size() ? ";" : "\n");
        }
    }

    // The crossfeed's Low-pass moved while it crossfeeds at full amount, on
    // the same tone: single moves up and down, large and small, one with
    // the amount, then a drag of both sliders (a write every 10 ms, each
    // arriving while the one before still moves). Each single move is
    // measured as the switch is; the drag by what it leaves above 4 kHz.
    const auto lowPass = [](float cutoffHz, float amount = 1.0f) {
        return [cutoffHz, amount](Store& s) {
            s.setCrossfeedAmount(amount);
            s.setCrossfeedCutoffHz(cutoffHz);
        };
    };
    std::vector<Flip> cutoffFlips = {
        {"up to 2200 Hz", 0.5, lowPass(2200)},
        {"down to 120 Hz", 0.8, lowPass(120)},
        {"up to 180 Hz", 1.1, lowPass(180)},
        {"down to 150 Hz", 1.4, lowPass(150)},
        {"up to 1500 Hz with the amount down to 0.3", 1.7, lowPass(1500, 0.3f)},
    };
    const size_t singleMoves = cutoffFlips.size();
    constexpr double kCutoffDragStart = 2.0;
    constexpr double kCutoffDragEnd = 2.5;
    constexpr int kCutoffDragSteps = 50;
    for (int i = 1; i <= kCutoffDragSteps; ++i) {
        const double t = double(i) / kCutoffDragSteps;
        cutoffFlips.push_back({"drag", kCutoffDragStart + (kCutoffDragEnd - kCutoffDragStart) * t,
            lowPass(float(1500.0 + (200.0 - 1500.0) * t), float(0.3 + 0.7 * t))});
    }
    double cutoffStepDB = -100.0;
    double cutoffResidueDB = -400.0;
    for (const double rate : kCrossfeedRates) {
        const FlipRun cutoffRun = runFlips(
            [](Store& s) {
                s.setCrossfeedAmount(1.0f);
                s.setCrossfeedCutoffHz(700.0f);
                s.setCrossfeedEnabled(true);
            },
            cutoffFlips, true, 1000.0, rate);
        std::printf("crossfeed low-pass moved, 1 kHz at %.0f dBFS, %.1f kHz:", kToneDBFS, rate / 1000.0);
        for (size_t i = 0; i < singleMoves; ++i) {
            const SwitchStep step = switchStepAt(cutoffRun.audio, cutoffFlips[i].at, rate);
            cutoffStepDB = std::max(cutoffStepDB, step.stepDB);
            cutoffResidueDB = std::max(cutoffResidueDB, step.residueDB);
            std::printf(" %s: step %.1f dB, %.1f dBFS above 4 kHz;", cutoffFlips[i].name, step.stepDB, step.residueDB);
        }
        const double dragResidueDB = test::highBandResidueDB(cutoffRun.audio, kChannels, rate, 4000,
            long((kCutoffDragStart - 0.01) * rate), long((kCutoffDragEnd + 0.1) * rate));
        cutoffResidueDB = std::max(cutoffResidueDB, dragResidueDB);
        std::printf(" both sliders dragged: %.1f dBFS above 4 kHz\n", dragResidueDB);
    }

    const PresetPairs pairs = measurePresetPairs();
    std::printf("preset pairs: %d changes, %d of them more than 1 dB above the louder steady level; worst %s\n",
        pairs.changes, pairs.aboveOneDB, qPrintable(pairs.worst));

    std::printf("store changes that reached the tap: %lld; final fader gain %.3f dB\n",
        static_cast<long long>(changes.size()), double(store.equalizerBandGainsDB()[kBand]));
    std::printf("preset changes that reached the tap: %d; mixer switches: %d\n", presetRun.changes, switchRun.changes);
    std::printf("each switch, dBFS above 2 kHz:");
    for (size_t i = 0; i < flips.size(); ++i)
        std::printf(" %s %.1f%s", flips[i].name, switchRun.flipResidueDB[i], i + 1 < flips.size() ? "," : "\n");
    std::printf("residue_db=%.1f end_gain_db=%.2f step_ms_p99=%.3f preset_residue_db=%.1f "
                "preset_pairs_overshoot_db=%.2f switch_residue_db=%.1f crossfeed_step_db=%.1f "
                "crossfeed_residue_db=%.1f crossfeed_cutoff_step_db=%.1f crossfeed_cutoff_residue_db=%.1f\n",
        residue, endGain, p99, presetRun.residueDB, pairs.worstDB, switchRun.residueDB, crossfeedStepDB,
        crossfeedResidueDB, cutoffStepDB, cutoffResidueDB);
    return 0;
}
