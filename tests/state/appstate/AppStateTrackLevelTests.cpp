#include "state/AppStateTestSupport.h"

#include "playback/PlayerEngine.h"
#include "playback/PlayerEngineTestSupport.h"

#include "support/FfmpegTool.h"
#include "support/RealtimeAlsaOutput.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <vector>

using namespace vesk;
using namespace vesk::test;

namespace {

// Each track is a sine of its own frequency, so that what is heard tells
// which track it is and at which level, whatever rate conversion it went
// through.
constexpr int kChannels = 2;
constexpr double kAmplitude = 0.25;
constexpr float kVolume = 0.5f;
constexpr double kSoftStepSeconds = PlayerEngine::kSoftFadeInSeconds / PlayerEngine::kVolumeRampSteps;
// Below this a window holds no track.
constexpr double kSilence = 1e-3;

struct Tone {
    double frequency;
    double gainDb; // its REPLAYGAIN_TRACK_GAIN
};
constexpr Tone kA{440, -6};
constexpr Tone kB{1000, 3};
constexpr Tone kC{1700, -10};
// A CUE image of two tracks, tagged as one file.
constexpr Tone kImage1{650, -3};
constexpr Tone kImage2{2600, -3};
constexpr double kFrequencies[] = {kA.frequency, kB.frequency, kC.frequency, kImage1.frequency, kImage2.frequency};
// The image's tracks start at these CUE frames (1/75 s) and it ends at the last.
constexpr qint64 kImageSplit = 60;
constexpr qint64 kImageEnd = 285;

struct LevelCase {
    const char* name;
    int fileRate;
    int deviceRate;
    bool replayGain;
    bool softTransitions;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

std::vector<float> tone(double frequency, int rate, double seconds)
{
    const size_t frames = size_t(std::lround(seconds * rate));
    std::vector<float> samples(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) {
        const float value = float(kAmplitude * std::sin(2 * M_PI * frequency * double(i) / rate));
        samples[i * kChannels] = samples[i * kChannels + 1] = value;
    }
    return samples;
}

QString makeTaggedFile(const QString& folder, const QString& name, const std::vector<float>& samples, int rate,
    double gainDb)
{
    const QString path = folder + QLatin1Char('/') + name;
    const QStringList arguments{QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-metadata"),
        QStringLiteral("REPLAYGAIN_TRACK_GAIN=%1 dB").arg(gainDb, 0, 'f', 2)};
    return encodeWithFfmpeg(samples, rate, kChannels, path, arguments) ? path : QString();
}

// The amplitude of a sine of `frequency` in channel 0 over `frames` frames
// from `first`: the least-squares fit of a sine and a cosine.
double amplitudeOf(const std::vector<float>& heard, int rate, double frequency, size_t first, size_t frames)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t n = first; n < first + frames && (n + 1) * kChannels <= heard.size(); ++n) {
        const double phase = 2 * M_PI * frequency * double(n) / rate;
        const double s = std::sin(phase);
        const double c = std::cos(phase);
        const double x = heard[n * kChannels];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x * s;
        xc += x * c;
    }
    const double determinant = ss * cc - sc * sc;
    if (determinant <= 0)
        return 0;
    const double a = (xs * cc - xc * sc) / determinant;
    const double b = (xc * ss - xs * sc) / determinant;
    return std::hypot(a, b);
}

// The frequency that dominates a window, if any is heard.
std::optional<double> dominantFrequency(const std::vector<float>& heard, int rate, size_t first, size_t frames)
{
    double best = 0;
    std::optional<double> found;
    for (double frequency : kFrequencies) {
        const double amplitude = amplitudeOf(heard, rate, frequency, first, frames);
        if (amplitude > best) {
            best = amplitude;
            found = frequency;
        }
    }
    return best > kSilence ? found : std::nullopt;
}

size_t framesOf(const std::vector<float>& heard) { return heard.size() / kChannels; }

bool silentFrame(const std::vector<float>& heard, size_t frame)
{
    return heard[frame * kChannels] == 0.0f && heard[frame * kChannels + 1] == 0.0f;
}

// The first frame from `from` on that is not silence.
size_t firstSound(const std::vector<float>& heard, size_t from)
{
    while (from < framesOf(heard) && silentFrame(heard, from))
        ++from;
    return from;
}

// Where a window of `frames` from `from` on is first dominated by `frequency`.
std::optional<size_t> firstWindowOf(const std::vector<float>& heard, int rate, double frequency, size_t from,
    size_t frames)
{
    for (size_t at = from; at + frames <= framesOf(heard); at += 32) {
        if (dominantFrequency(heard, rate, at, frames) == frequency)
            return at;
    }
    return std::nullopt;
}

class AppStateTrackLevel : public ::testing::TestWithParam<LevelCase> {};

// Through an output that plays in real time, what was heard: a queue of
// files tagged with different gains and a CUE image, changed every way a
// user changes track (from stopped, a gapless join, Next, Previous, a row
// chosen, from one CUE track into the next, a resume, a restart). Each
// track is heard at its own level (the volume × its ReplayGain factor) from
// 10 ms after its first frame, never at the level of the track before or
// without its factor; where the music starts from silence with soft
// transitions on, it fades in by tenths of that level, each step heard for
// 35 ms, and nowhere else.
TEST_P(AppStateTrackLevel, EveryTrackIsHeardAtItsOwnLevelFromItsFirstFrame)
{
    const LevelCase& c = GetParam();
    installOutputDeviceAlsaConfig();
    const RealtimeAlsaOutput output(c.deviceRate);
    const int rate = c.deviceRate;
    StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());

    const QString a = makeTaggedFile(h.folder, QStringLiteral("a.flac"), tone(kA.frequency, c.fileRate, 0.9),
        c.fileRate, kA.gainDb);
    const QString b = makeTaggedFile(h.folder, QStringLiteral("b.flac"), tone(kB.frequency, c.fileRate, 1.5),
        c.fileRate, kB.gainDb);
    const QString cc = makeTaggedFile(h.folder, QStringLiteral("c.flac"), tone(kC.frequency, c.fileRate, 1.5),
        c.fileRate, kC.gainDb);
    std::vector<float> image = tone(kImage1.frequency, c.fileRate, double(kImageSplit) / 75);
    const std::vector<float> second = tone(kImage2.frequency, c.fileRate, double(kImageEnd - kImageSplit) / 75);
    image.insert(image.end(), second.begin(), second.end());
    const QString imagePath = makeTaggedFile(h.folder, QStringLiteral("image.flac"), image, c.fileRate, kImage1.gainDb);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty() || cc.isEmpty() || imagePath.isEmpty());

    AppState& state = *h.state;
    state.replaceQueue({trackFor(a), trackFor(b), trackFor(cc), cueImageTrack(imagePath, 1, 0, kImageSplit),
                           cueImageTrack(imagePath, 2, kImageSplit, kImageEnd)},
        std::nullopt);
    state.setVolume(kVolume);
    state.setReplayGainEnabled(c.replayGain);
    state.setSoftTransitionsEnabled(c.softTransitions);

    const auto heardInto = [&](qsizetype index, double seconds) {
        return waitUntil([&] {
            return h.state->currentIndex() == index && h.player().heardTime().value_or(0) >= seconds;
        }, kEngineTimeout);
    };
    const double split = double(kImageSplit) / 75;
    state.playTrack(0);
    ASSERT_TRUE(heardInto(1, 0.4)); // a has joined b
    state.playNext();
    ASSERT_TRUE(heardInto(2, 0.4));
    state.playPrevious();
    ASSERT_TRUE(heardInto(1, 0.4));
    state.playTrack(3);
    ASSERT_TRUE(heardInto(4, split + 0.4)); // the image's first track has joined its second
    state.togglePlayPause();
    const size_t pausedAt = output.heardSizeOnceStill() / kChannels;
    state.togglePlayPause();
    ASSERT_TRUE(heardInto(4, split + 1.0));
    state.prepareForTermination();
    h.stop();
    const size_t restartedAt = output.heardSizeOnceStill() / kChannels;
    h.restart();
    h.state->scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(waitUntil([&] { return output.heard().size() / kChannels >= restartedAt + size_t(rate) * 6 / 10; },
        kEngineTimeout));
    h.stop();
    const std::vector<float> heard = output.heard();
    // Where the output ran dry, heard() joins the frames on either side: a
    // window across such a place fits no one sine (its phase jumps) and
    // tells nothing of the level. A loaded machine makes them anywhere; a
    // track chosen while playing may make one as it opens.
    std::vector<size_t> joins;
    for (const RealtimeAlsaOutput::Gap& gap : output.gaps())
        joins.push_back(size_t(gap.beforeFrame));
    std::sort(joins.begin(), joins.end());
    const auto acrossAJoin = [&](size_t first, size_t frames) {
        const auto next = std::upper_bound(joins.cbegin(), joins.cend(), first);
        return next != joins.cend() && *next < first + frames;
    };

    // What each stretch of the heard output is, in order, and where it begins.
    struct Stretch {
        const char* what;
        Tone tone;
        bool fromSilence; // the music starts here: a fade-in with soft transitions
        size_t start = 0;
        size_t end = 0;
    };
    std::vector<Stretch> stretches{
        {"a, played from stopped", kA, true},
        {"b, after a gapless join", kB, false},
        {"c, after Next", kC, false},
        {"b, after Previous", kB, false},
        {"the image's first track, chosen", kImage1, false},
        {"the image's second track, after a join", kImage2, false},
        {"the image's second track, resumed", kImage2, true},
        {"the image's second track, after a restart", kImage2, true},
    };
    constexpr size_t kFindWindow = 256;
    size_t from = 0;
    for (Stretch& stretch : stretches) {
        if (stretch.fromSilence) {
            const size_t boundary = &stretch == &stretches[6] ? pausedAt : &stretch == &stretches[7] ? restartedAt : 0;
            stretch.start = firstSound(heard, std::max(from, boundary));
        } else {
            const std::optional<size_t> at = firstWindowOf(heard, rate, stretch.tone.frequency, from, kFindWindow);
            ASSERT_TRUE(at) << stretch.what << " was not heard";
            stretch.start = *at;
        }
        from = stretch.start + kFindWindow;
    }
    for (size_t i = 0; i < stretches.size(); ++i) {
        size_t end = i + 1 < stretches.size() ? stretches[i + 1].start : framesOf(heard);
        // Up to the track's last frame before any silence after it.
        while (end > stretches[i].start && silentFrame(heard, end - 1))
            --end;
        stretches[i].end = end > kFindWindow ? end - kFindWindow : 0;
    }

    const auto levelDb = [&](const Stretch& stretch, size_t first, size_t frames, double factor) {
        const double gain = c.replayGain ? std::pow(10.0, stretch.tone.gainDb / 20) : 1.0;
        const double expected = kAmplitude * std::min(1.0, kVolume * gain) * factor;
        return 20 * std::log10(amplitudeOf(heard, rate, stretch.tone.frequency, first, frames) / expected);
    };
    const size_t settle = size_t(rate) / 100; // 10 ms
    const size_t stepFrames = size_t(std::lround(kSoftStepSeconds * rate));
    for (const Stretch& stretch : stretches) {
        SCOPED_TRACE(stretch.what);
        size_t steady = stretch.start + settle;
        if (stretch.fromSilence && c.softTransitions) {
            // Each step's second half: past the 10 ms the level takes to move.
            for (int k = 1; k <= PlayerEngine::kVolumeRampSteps; ++k) {
                const size_t first = stretch.start + size_t(k - 1) * stepFrames + stepFrames / 2;
                if (acrossAJoin(first, stepFrames / 2))
                    continue;
                EXPECT_NEAR(levelDb(stretch, first, stepFrames / 2, double(k) / PlayerEngine::kVolumeRampSteps), 0, 1)
                    << "fade step " << k << " heard " << double(first - stretch.start) / rate << " s in";
            }
            steady = stretch.start + size_t(PlayerEngine::kVolumeRampSteps) * stepFrames + settle;
        }
        ASSERT_GT(stretch.end, steady + 1024) << "too little heard";
        for (size_t first = steady; first + 1024 <= stretch.end; first += 512) {
            if (acrossAJoin(first, 1024))
                continue;
            const double db = levelDb(stretch, first, 1024, 1.0);
            ASSERT_NEAR(db, 0, 1) << double(first - stretch.start) / rate << " s after the track's first frame";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AppStateTrackLevel,
    ::testing::Values(LevelCase{"ReplayGain, 44.1 kHz", 44100, 44100, true, false},
        LevelCase{"SoftTransitions, 44.1 kHz", 44100, 44100, false, true},
        LevelCase{"Both, 44.1 kHz", 44100, 44100, true, true},
        LevelCase{"Both, 48 kHz", 48000, 48000, true, true},
        LevelCase{"Both, 44.1 kHz files through an output converting to 48 kHz", 44100, 48000, true, true}));

} // namespace
