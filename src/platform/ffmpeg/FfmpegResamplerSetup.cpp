#include "FfmpegResamplerSetup.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace vesk::ffmpeg {

namespace {

// libsoxr's precision in bits: its stopband lies near -170 dB.
constexpr double kSoxrPrecisionBits = 28.0;

// libswresample's own engine: the filter's -6 dB point at 0.95 of the lower
// Nyquist frequency (about 20.9 kHz at 44.1 kHz) and 256 taps per phase
// with a Kaiser window of beta 13 keep 20 kHz flat and reach about -134 dB
// from the Nyquist frequency on; its default filter (32 taps at 0.97) lets
// through about -22 dB of aliasing and is 1 dB down at 19.8 kHz.
constexpr int kSwrFilterTaps = 256;
constexpr double kSwrCutoff = 0.95;
constexpr double kSwrKaiserBeta = 13.0;

int configure(SwrContext* context, ResamplerEngine engine)
{
    int status = 0;
    const auto set = [&](const char* name, const char* value) {
        if (status >= 0)
            status = av_opt_set(context, name, value, 0);
    };
    const auto setInt = [&](const char* name, int64_t value) {
        if (status >= 0)
            status = av_opt_set_int(context, name, value, 0);
    };
    const auto setDouble = [&](const char* name, double value) {
        if (status >= 0)
            status = av_opt_set_double(context, name, value, 0);
    };
    switch (engine) {
    case ResamplerEngine::soxr:
        set("resampler", "soxr");
        setDouble("precision", kSoxrPrecisionBits);
        break;
    case ResamplerEngine::swr:
        set("resampler", "swr");
        setInt("filter_size", kSwrFilterTaps);
        setDouble("cutoff", kSwrCutoff);
        set("filter_type", "kaiser");
        setDouble("kaiser_beta", kSwrKaiserBeta);
        // Exact phases for rational ratios such as 160:147.
        setInt("exact_rational", 1);
        break;
    }
    return status;
}

OpenedResampler open(ResamplerEngine engine, const AVChannelLayout& outLayout, int outRate,
    const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate)
{
    OpenedResampler opened;
    opened.engine = engine;
    SwrContext* raw = nullptr;
    // The layouts are only read; older FFmpeg versions declare them non-const.
    opened.status = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&outLayout),
        AV_SAMPLE_FMT_FLT, outRate, const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr);
    opened.context.reset(raw);
    if (opened.status >= 0)
        opened.status = configure(raw, engine);
    // Fails for the soxr engine when libswresample was built without it.
    if (opened.status >= 0)
        opened.status = swr_init(raw);
    if (opened.status < 0)
        opened.context.reset();
    return opened;
}

} // namespace

OpenedResampler openResampler(const AVChannelLayout& outLayout, int outRate,
    const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
    std::optional<ResamplerEngine> only)
{
    if (only)
        return open(*only, outLayout, outRate, inLayout, inFormat, inRate);
    OpenedResampler best = open(ResamplerEngine::soxr, outLayout, outRate, inLayout, inFormat, inRate);
    if (best.status >= 0)
        return best;
    return open(ResamplerEngine::swr, outLayout, outRate, inLayout, inFormat, inRate);
}

} // namespace vesk::ffmpeg
