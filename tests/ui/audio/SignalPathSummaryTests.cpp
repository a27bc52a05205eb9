/*
 * Checks how a set of output settings becomes a numbered list of steps and a flag for the
 * direct-path note. Each test starts from one baseline, the settings for which the note shows,
 * changes some of them and compares the step numbers, the wording and the flag. A step's number
 * belongs to its stage and not to its place in the list, so a stage that is off leaves a gap: the
 * baseline gives 1, 6 and 7.
 */
#include "ui/audio/SignalPathSummary.h"

#include "state/queue/QueuePreferences.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QString kDevice = QStringLiteral("hw:CARD=USB,DEV=0");

// Keeps the order of the steps, so a comparison with its result checks their sequence as well as
// which ones are present.
QList<int> numbers(const SignalPathSummary& summary)
{
    QList<int> out;
    for (const SignalPathStep& step : summary.steps)
        out.append(step.number);
    return out;
}

// A step that is absent gives a null string, which differs from the non-empty texts the tests
// expect, so a missing step fails the comparison.
QString stepText(const SignalPathSummary& summary, int number)
{
    for (const SignalPathStep& step : summary.steps)
        if (step.number == number)
            return step.text;
    return QString();
}

// Every stage off, sample-rate matching and exclusive mode on, a device chosen.
SignalPathSettings directPath()
{
    SignalPathSettings s;
    s.sampleRateMatchingEnabled = true;
    s.exclusiveModeEnabled = true;
    s.selectedOutputUID = kDevice;
    return s;
}

} // namespace

TEST(SignalPathSummary, DirectPathShowsSourceRateAndLockStepsAndTheNote)
{
    const SignalPathSummary summary = signalPathSummary(directPath());
    EXPECT_EQ(summary.steps,
        (QList<SignalPathStep>{{1, QStringLiteral("Source decoded by FFmpeg")},
            {6, QStringLiteral("Output sample-rate matching requested")},
            {7, QStringLiteral("Exclusive device lock requested")}}));
    EXPECT_TRUE(summary.showsDirectPathNote);
}

// Each condition of the note on its own removes it; a stage adds its step.
TEST(SignalPathSummary, AnyStageOrSharedOutputRemovesTheNote)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table can capture nothing and work only
        // on the settings handed to them.
        void (*change)(SignalPathSettings&);
        QList<int> steps;
        QString changedStep;
    };
    const Case cases[] = {
        {"equalizer", [](SignalPathSettings& s) {
             s.processing.equalizerEnabled = true;
             s.equalizerPreset = VeskEqualizerPreset::custom;
         }, {1, 3, 6, 7}, QStringLiteral("31-band third-octave equalizer \u2014 Custom")},
        {"crossfeed", [](SignalPathSettings& s) { s.processing.crossfeedEnabled = true; }, {1, 4, 6, 7},
            QStringLiteral("Headphone crossfeed \u2014 25%, 700 Hz")},
        {"dither", [](SignalPathSettings& s) {
             s.processing.ditherEnabled = true;
             s.processing.ditherTargetBitDepth = 16;
         }, {1, 5, 6, 7}, QStringLiteral("TPDF dither and noise shaping \u2014 16-bit")},
        {"mixer", [](SignalPathSettings& s) { s.processing.channelMixerEnabled = true; }, {1, 2, 6, 7},
            QStringLiteral("Eight-channel routing, trim, mute, solo and polarity stage")},
        {"no rate matching", [](SignalPathSettings& s) { s.sampleRateMatchingEnabled = false; }, {1, 6, 7},
            QStringLiteral("The output keeps its own sample rate")},
        {"shared", [](SignalPathSettings& s) { s.exclusiveModeEnabled = false; }, {1, 6, 7},
            QStringLiteral("Shared ALSA output")},
        // Exclusive mode stored on, but the system default chosen: shared.
        {"system default", [](SignalPathSettings& s) { s.selectedOutputUID = QueuePreferences::kSystemDefaultOutput; },
            {1, 6, 7}, QStringLiteral("Shared ALSA output")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh baseline for each case keeps one case's change out of the next, so the note's
        // absence is down to that change alone.
        SignalPathSettings settings = directPath();
        c.change(settings);
        const SignalPathSummary summary = signalPathSummary(settings);
        EXPECT_EQ(numbers(summary), c.steps);
        EXPECT_FALSE(summary.showsDirectPathNote);
        // Searches by text because the changed step's number varies by case: the equalizer adds
        // step 3, whereas turning rate matching off only rewords step 6 and leaves the numbers at
        // 1, 6, 7.
        bool found = false;
        for (const SignalPathStep& step : summary.steps)
            found = found || step.text == c.changedStep;
        EXPECT_TRUE(found) << c.changedStep.toStdString();
    }
}

// Every stage on: all seven steps; the crossfeed's amount is truncated in
// 32-bit float, as the panel's readout is (0.57 reads 57, not 56).
TEST(SignalPathSummary, EveryStageOnNumbersOneToSeven)
{
    SignalPathSettings s = directPath();
    s.processing.equalizerEnabled = true;
    s.equalizerPreset = VeskEqualizerPreset::rock;
    s.processing.crossfeedEnabled = true;
    s.processing.crossfeedAmount = 0.57f;
    // The cutoff loses its fraction and is not rounded: 650.9 reads 650 Hz.
    s.processing.crossfeedCutoffHz = 650.9f;
    // The target bit depth stays at its default here, which the step must show as 24-bit.
    s.processing.ditherEnabled = true;
    s.processing.channelMixerEnabled = true;
    const SignalPathSummary summary = signalPathSummary(s);
    EXPECT_EQ(numbers(summary), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(stepText(summary, 3), QStringLiteral("31-band third-octave equalizer \u2014 Rock"));
    EXPECT_EQ(stepText(summary, 4), QStringLiteral("Headphone crossfeed \u2014 57%, 650 Hz"));
    EXPECT_EQ(stepText(summary, 5), QStringLiteral("TPDF dither and noise shaping \u2014 24-bit"));
    EXPECT_FALSE(summary.showsDirectPathNote);
}
