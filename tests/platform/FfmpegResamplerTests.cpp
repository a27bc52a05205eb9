/*
 * Plays a bundle of sine tones, one per channel, through the conversion to 44.1 kHz and measures
 * what comes out. tonesFor picks the tones for an input rate, toneFrames renders them, and
 * expectClean checks the converted frames with levelDB, channel by channel. The first test goes
 * through an encoded file and the decoder's read loop; the second drives libswresample directly,
 * once with each engine. Both share the same bounds, so a change to the tones, amplitude or
 * margins affects both.
 */
#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/ffmpeg/FfmpegResamplerSetup.h"

#include "support/FfmpegTool.h"
#include "support/TestSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>
#include <vector>

using namespace vesk::ffmpeg;

namespace {

constexpr int kOutRate = 44100;
constexpr double kAmplitude = 0.5;
// Taking the margin off both ends leaves 1.6 s to measure, 70560 frames at 44100 Hz.
constexpr double kSeconds = 2.0;
// Must stay shorter than the margin below, or levelDB would measure part of the fade and report a
// level that is too low.
constexpr double kFadeSeconds = 0.05;
// Measured away from the fades and the filter's settling at both ends.
constexpr double kMarginSeconds = 0.2;

// One tone per channel: those up to 20 kHz must keep their level within
// 0.1 dB, those above the output's Nyquist frequency must vanish (their
// aliases, folded back into the audible band, below -120 dB).
struct Tone {
    double hz;
    bool passes;
};

std::vector<Tone> tonesFor(int inRate)
{
    // The output's Nyquist frequency is 22050 Hz. A tone above it that is not filtered out folds
    // to 44100 minus its frequency, so 23000 Hz would show up at 21100 Hz.
    std::vector<Tone> tones = {{1000, true}, {10000, true}, {19800, true}, {20000, true}};
    if (inRate == 48000)
        tones.insert(tones.end(), {{22600, false}, {23000, false}, {23900, false}});
    else
        tones.insert(tones.end(), {{23000, false}, {30000, false}, {47000, false}});
    // Each rejected tone also lies below half the input rate, otherwise the input itself could not
    // hold it: 23900 is under 24000, and 47000 is under 48000.
    return tones;
}

// Interleaved float, faded in and out so the onsets spread no energy.
std::vector<float> toneFrames(const std::vector<Tone>& tones, int rate)
{
    const int frames = int(kSeconds * rate);
    const int fade = int(kFadeSeconds * rate);
    const size_t channels = tones.size();
    std::vector<float> samples(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        double gain = kAmplitude;
        // The distance to the nearer end, so one formula shapes both fades.
        const int edge = std::min(f, frames - 1 - f);
        // A raised cosine: the gain factor is 0 at the very first and last frame, 0.5 halfway
        // through the fade and 1 from there inward. At 48000 Hz the fade takes 2400 frames.
        if (edge < fade)
            gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
        for (size_t c = 0; c < channels; ++c)
            samples[f * channels + c] = float(gain * std::sin(2 * std::numbers::pi * tones[c].hz * f / rate));
    }
    return samples;
}

// A passing tone's level at its frequency (a Blackman-Harris windowed
// transform, in double), any other channel's total level, both in dB
// relative to the tone put in.
double levelDB(const std::vector<float>& samples, size_t channels, size_t channel, const Tone& tone, int rate)
{
    const size_t frames = samples.size() / channels;
    const size_t from = size_t(kMarginSeconds * rate);
    // The count is unsigned, so the run must be longer than two margins. At 44100 Hz each margin
    // is 8820 frames.
    const size_t count = frames - 2 * from;
    if (tone.passes) {
        double re = 0, im = 0, weights = 0;
        for (size_t i = 0; i < count; ++i) {
            const double x = 2 * std::numbers::pi * double(i) / double(count - 1);
            const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
            const double phase = 2 * std::numbers::pi * tone.hz * double(from + i) / rate;
            const double v = w * samples[(from + i) * channels + channel];
            re += v * std::cos(phase);
            im -= v * std::sin(phase);
            weights += w;
        }
        // A sine of amplitude A gives a transform of A/2 times the sum of the weights. Doubling
        // and dividing by that sum recovers A, so an unchanged tone reads 0 dB.
        return 20 * std::log10(2 * std::hypot(re, im) / weights / kAmplitude);
    }
    double squares = 0;
    for (size_t i = 0; i < count; ++i) {
        const double v = samples[(from + i) * channels + channel];
        squares += v * v;
    }
    // The RMS of the whole channel against that of the input sine, 0.5 / sqrt(2). No particular
    // frequency is looked for, so an alias counts wherever it lands. Pure silence gives minus
    // infinity, which still passes the upper bound.
    return 20 * std::log10(std::sqrt(squares / double(count)) / (kAmplitude / std::sqrt(2.0)));
}

void expectClean(const std::vector<float>& out, const std::vector<Tone>& tones, int inRate)
{
    // The product starts from a double, so it does not overflow an int. For 48000 Hz it is 2 *
    // 48000 * 44100 / 48000 = 88200 frames, and a difference of one frame is accepted.
    const size_t expectedFrames = size_t(std::llround(kSeconds * inRate * kOutRate / inRate));
    EXPECT_NEAR(double(out.size() / tones.size()), double(expectedFrames), 1.0);
    for (size_t c = 0; c < tones.size(); ++c) {
        const double level = levelDB(out, tones.size(), c, tones[c], kOutRate);
        // Stays in force until the end of this pass of the loop, so a failed bound below is
        // reported with its rates, tone and measured level.
        SCOPED_TRACE(::testing::Message() << inRate << " Hz to " << kOutRate << " Hz, tone at "
                                          << tones[c].hz << " Hz: " << level << " dB");
        if (tones[c].passes) {
            EXPECT_NEAR(level, 0.0, 0.1);
        } else {
            EXPECT_LT(level, -120.0);
        }
    }
}

const char* engineName(ResamplerEngine engine)
{
    return engine == ResamplerEngine::soxr ? "soxr" : "swr";
}

TEST(FfmpegResampler, DecoderConvertsWithAFlatPassbandAndNoAliasing)
{
    const QString folder = vesk::test::makeScratchFolder();
    for (int inRate : {48000, 96000}) {
        const std::vector<Tone> tones = tonesFor(inRate);
        const int channels = int(tones.size());
        const QString path = folder + QStringLiteral("/tones%1.wav").arg(inRate);
        // Stored as 32-bit float, because the rounding noise of 16-bit samples would be far above
        // the -120 dB bound.
        ASSERT_TRUE(vesk::test::encodeWithFfmpeg(toneFrames(tones, inRate), inRate, channels, path,
            {QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")}));
        auto opened = FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        FfmpegAudioDecoder& decoder = **opened;
        // Keeps the channel count of the file, so that each tone stays alone in its channel and
        // expectClean can match them by index.
        ASSERT_TRUE(decoder.setOutputFormat(kOutRate, channels).ok());
        std::vector<float> out;
        std::vector<float> chunk(4096 * size_t(channels));
        for (;;) {
            auto got = decoder.read(chunk.data(), 4096);
            ASSERT_TRUE(got.ok()) << got.error().message.toStdString();
            // Zero frames marks the end of the stream. Anything else may be less than a full
            // chunk, so only the frames returned are copied.
            if (*got == 0)
                break;
            out.insert(out.end(), chunk.begin(), chunk.begin() + *got * channels);
        }
        expectClean(out, tones, inRate);
    }
    // Which engine the decoder ran with: soxr unless libswresample lacks it.
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Names no engine, unlike the next test, so the result shows which one is chosen by default.
    const OpenedResampler best = openResampler(stereo, kOutRate, stereo, AV_SAMPLE_FMT_FLT, 48000);
    ASSERT_GE(best.status, 0);
    RecordProperty("resampler_engine", engineName(best.engine));
    std::cout << "resampler engine: " << engineName(best.engine) << std::endl;
}

TEST(FfmpegResampler, EachEngineMeetsTheSameBounds)
{
    // The fallback engine's settings reach the bounds too, so playback
    // stays clean where libswresample was built without libsoxr.
    for (ResamplerEngine engine : {ResamplerEngine::soxr, ResamplerEngine::swr}) {
        for (int inRate : {48000, 96000}) {
            SCOPED_TRACE(engineName(engine));
            const std::vector<Tone> tones = tonesFor(inRate);
            const int channels = int(tones.size());
            AVChannelLayout layout;
            av_channel_layout_default(&layout, channels);
            OpenedResampler opened = openResampler(layout, kOutRate, layout, AV_SAMPLE_FMT_FLT, inRate, engine);
            // Only soxr may be missing. The break leaves the loop over rates and goes on to swr,
            // for which a failed open is a test failure.
            if (engine == ResamplerEngine::soxr && opened.status < 0) {
                std::cout << "libswresample without soxr: only the fallback engine is checked" << std::endl;
                break;
            }
            ASSERT_GE(opened.status, 0);
            const std::vector<float> in = toneFrames(tones, inRate);
            const int inFrames = int(in.size()) / channels;
            // swr_get_out_samples gives an upper bound for the next call, not the exact count, so
            // the buffer is cut to what was produced further down.
            std::vector<float> out(size_t(swr_get_out_samples(opened.context.get(), inFrames)) * channels);
            // The samples are interleaved, so libswresample expects a single plane holding all
            // channels.
            const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.data())};
            uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
            int produced = swr_convert(opened.context.get(), outPlanes, int(out.size()) / channels, inPlanes, inFrames);
            ASSERT_GE(produced, 0);
            // The extra frame keeps the buffer from being empty even if the bound is zero.
            std::vector<float> tail(size_t(swr_get_out_samples(opened.context.get(), 0) + 1) * channels);
            uint8_t* tailPlanes[1] = {reinterpret_cast<uint8_t*>(tail.data())};
            // Null input with a count of zero drains the frames still held back in the filter.
            // Without them the output would end early and could miss the expected frame count.
            const int flushed = swr_convert(opened.context.get(), tailPlanes, int(tail.size()) / channels, nullptr, 0);
            ASSERT_GE(flushed, 0);
            // Drop the unused end of the buffer before appending the tail, or a gap of zeros would
            // separate the two parts.
            out.resize(size_t(produced) * channels);
            out.insert(out.end(), tail.begin(), tail.begin() + size_t(flushed) * channels);
            expectClean(out, tones, inRate);
        }
    }
}

} // namespace
