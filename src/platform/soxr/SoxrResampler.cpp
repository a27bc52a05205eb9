/*
 * Wraps one libsoxr stream for interleaved float audio. `open` checks the rates, joins precision
 * and phase into one recipe and creates the stream; `process` then feeds it chunks, and `drain`
 * signals the end of input and collects what the filters still hold. The stream keeps its state
 * between calls, so chunks go in order and `drain` comes after the last `process`.
 */
#include "SoxrResampler.h"

#include <soxr.h>

namespace vesk::soxr {

namespace {

// Null is accepted because `open` also reports a missing handle that came without an error text.
VeskError soxrError(const char* text)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    error.message = QStringLiteral("The sample-rate converter failed: %1.")
                        .arg(QString::fromUtf8(text ? text : "unknown error"));
    return error;
}

unsigned long recipeFor(SoxrPrecision precision)
{
    switch (precision) {
    case SoxrPrecision::bits16WideRolloff: return SOXR_LQ;
    case SoxrPrecision::bits16: return SOXR_MQ;
    case SoxrPrecision::bits20: return SOXR_20_BITQ;
    case SoxrPrecision::bits28: return SOXR_28_BITQ;
    case SoxrPrecision::bits32Steep: return SOXR_32_BITQ | SOXR_STEEP_FILTER;
    }
    return SOXR_HQ;
}

unsigned long phaseFor(SoxrPhase phase)
{
    switch (phase) {
    case SoxrPhase::linear: return SOXR_LINEAR_PHASE;
    case SoxrPhase::intermediate: return SOXR_INTERMEDIATE_PHASE;
    case SoxrPhase::minimum: return SOXR_MINIMUM_PHASE;
    }
    return SOXR_LINEAR_PHASE;
}

soxr_t handleOf(void* handle) { return static_cast<soxr_t>(handle); }

} // namespace

SoxrResampler::SoxrResampler(void* handle, int channels)
    : m_handle(handle)
    , m_channels(channels)
{
}

SoxrResampler::~SoxrResampler()
{
    soxr_delete(handleOf(m_handle));
}

VeskResult<std::unique_ptr<SoxrResampler>> SoxrResampler::open(double inputRate, double outputRate, int channels,
    SoxrPrecision precision, SoxrPhase phase)
{
    // The negated comparisons refuse NaN too: `NaN > 0` is false, while a test for `NaN <= 0`
    // would let it through.
    if (!(inputRate > 0) || !(outputRate > 0) || channels < 1)
        return soxrError("invalid rates or channel count");
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // libsoxr takes phase and steepness as bits of the recipe beside the quality level, so an OR
    // joins them.
    const soxr_quality_spec_t quality = soxr_quality_spec(recipeFor(precision) | phaseFor(phase), 0);
    // One thread: the conversion runs on the caller's own.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(inputRate, outputRate, unsigned(channels), &error, &io, &quality, &runtime);
    if (error || !handle) {
        soxr_delete(handle);
        return soxrError(error);
    }
    return std::unique_ptr<SoxrResampler>(new SoxrResampler(handle, channels));
}

VeskResult<SoxrResampler::Step> SoxrResampler::process(const float* input, size_t inputFrames, float* output,
    size_t outputCapacity)
{
    Step step;
    // A null input means "end of input" to libsoxr; an empty chunk is not that.
    static const float kNothing = 0;
    const soxr_error_t error = soxr_process(handleOf(m_handle), inputFrames ? input : &kNothing, inputFrames,
        &step.framesConsumed, output, outputCapacity, &step.framesProduced);
    if (error)
        return soxrError(error);
    return step;
}

VeskResult<size_t> SoxrResampler::drain(float* output, size_t outputCapacity)
{
    size_t produced = 0;
    // The null input marks the end of the stream, so no further input may follow; repeated calls
    // only fetch more of the tail.
    const soxr_error_t error = soxr_process(handleOf(m_handle), nullptr, 0, nullptr, output, outputCapacity, &produced);
    if (error)
        return soxrError(error);
    return produced;
}

} // namespace vesk::soxr
