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
// Prints what it measured; the last line is
//   residue_db=<largest sample above 2 kHz, 0.5 ... 2.6 s, dBFS>
//   end_gain_db=<gain at 100 Hz at the end> step_ms_p99=<99th percentile of
//   one mouse step: store write, hand-off and repaint, in ms>
// With --keep DIR the output is left as DIR/ours.wav (32-bit float) and the
// gains the tap received as DIR/changes.txt ("<seconds> <gain dB>" lines).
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
    std::vector<float> audio(static_cast<size_t>(frames) * kChannels);
    for (long f = 0; f < frames; ++f) {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * kToneHz * f / kRate));
        audio[f * 2] = audio[f * 2 + 1] = v;
    }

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
    std::printf("store changes that reached the tap: %lld; final fader gain %.3f dB\n",
        static_cast<long long>(changes.size()), double(store.equalizerBandGainsDB()[kBand]));
    std::printf("residue_db=%.1f end_gain_db=%.2f step_ms_p99=%.3f\n", residue, endGain, p99);
    return 0;
}
