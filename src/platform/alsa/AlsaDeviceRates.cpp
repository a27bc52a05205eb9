/*
 * Finds which playback rates a PCM takes by opening it briefly and testing its hardware parameters
 * with resampling off. The limits are read first; probes of the common rates between them and of
 * one uncommon rate then decide between one continuous range and a list of single rates. No
 * configuration is installed on the device, and the handle and parameters are released on every
 * return.
 */
#include "AlsaDeviceRates.h"

#include "AlsaDeviceError.h"

#include <alsa/asoundlib.h>

#include <array>
#include <memory>

namespace vesk::AlsaDeviceRates {

namespace {

// The rates audio files and converters commonly use; fixed-clock hardware
// supports a subset of these.
constexpr std::array<unsigned, 16> kCommonRatesHz{8000, 11025, 16000, 22050, 32000, 44100, 48000,
    64000, 88200, 96000, 128000, 176400, 192000, 352800, 384000, 768000};

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
struct HwParamsDeleter {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};

// The test leaves params as it was, so one parameter set serves all the probes; direction 0 asks
// for exactly this rate.
bool accepts(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, unsigned rate)
{
    return snd_pcm_hw_params_test_rate(pcm, params, rate, 0) == 0;
}

} // namespace

VeskResult<QList<AlsaRateRange>> query(const QString& pcmName)
{
    const QByteArray name = pcmName.toUtf8();
    snd_pcm_t* raw = nullptr;
    // Non-blocking: a busy hardware device fails at once instead of waiting.
    int result = snd_pcm_open(&raw, name.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0)
        return alsaDeviceError(result, pcmName, QStringLiteral("be opened"));
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);

    snd_pcm_hw_params_t* rawParams = nullptr;
    if ((result = snd_pcm_hw_params_malloc(&rawParams)) < 0)
        return alsaDeviceError(result, pcmName, QStringLiteral("be asked for its sample rates"));
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsDeleter> params(rawParams);
    // With resampling left on, a converting PCM could report rates its hardware does not run at.
    if ((result = snd_pcm_hw_params_any(raw, rawParams)) < 0
        || (result = snd_pcm_hw_params_set_rate_resample(raw, rawParams, 0)) < 0)
        return alsaDeviceError(result, pcmName, QStringLiteral("be asked for its sample rates"));

    unsigned minimum = 0;
    unsigned maximum = 0;
    int dir = 0;
    if ((result = snd_pcm_hw_params_get_rate_min(rawParams, &minimum, &dir)) < 0)
        return alsaDeviceError(result, pcmName, QStringLiteral("be asked for its sample rates"));
    // A positive direction puts the true limit just above the integer, so 44100 becomes 44101.
    if (dir > 0)
        ++minimum;
    dir = 0;
    if ((result = snd_pcm_hw_params_get_rate_max(rawParams, &maximum, &dir)) < 0)
        return alsaDeviceError(result, pcmName, QStringLiteral("be asked for its sample rates"));
    if (dir < 0 && maximum > 0)
        --maximum;
    // Rounding inwards can leave no whole rate: limits strictly between 44100 and 44101 become
    // 44101 and 44100.
    if (minimum > maximum)
        return QList<AlsaRateRange>{};
    if (minimum == maximum)
        return QList<AlsaRateRange>{{minimum, maximum}};

    QList<AlsaRateRange> discrete;
    bool everyCommonRateAccepted = true;
    for (unsigned rate : kCommonRatesHz) {
        if (rate < minimum || rate > maximum)
            continue;
        if (accepts(raw, rawParams, rate))
            discrete.append({rate, rate});
        else
            everyCommonRateAccepted = false;
    }
    // A rate off every common clock tells a continuous range from a set of
    // fixed clocks.
    const unsigned offGrid = minimum + (maximum - minimum) / 2 + 1;
    // Between 8000 and 192000 the probe is 100001 Hz. With no common rate in range the flag stays
    // true, and this probe alone decides.
    if (everyCommonRateAccepted && accepts(raw, rawParams, offGrid))
        return QList<AlsaRateRange>{{minimum, maximum}};
    // No common rate was accepted, so the limits themselves are tried, lower first to keep the
    // order ascending.
    if (discrete.isEmpty()) {
        for (unsigned limit : {minimum, maximum})
            if (accepts(raw, rawParams, limit))
                discrete.append({limit, limit});
    }
    return discrete;
}

} // namespace vesk::AlsaDeviceRates
