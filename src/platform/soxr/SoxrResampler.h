#pragma once

#include "core/VeskResult.h"

#include <cstddef>
#include <memory>

namespace vesk::soxr {

// How finely libsoxr reconstructs the signal: the bit precision of its
// filters, from a 16-bit filter with a wide roll-off to a 32-bit one whose
// transition band is made steep.
enum class SoxrPrecision { bits16WideRolloff, bits16, bits20, bits28, bits32Steep };

// Where the filter's energy sits in time: symmetric (no phase distortion,
// ringing before and after a transient), minimum (nothing before it) or
// between the two.
enum class SoxrPhase { linear, intermediate, minimum };

// A streaming sample-rate converter for interleaved 32-bit float, backed by
// libsoxr. Input is pushed in chunks of any size; output is taken as it
// comes and the tail is taken by draining. With linear phase the output is
// aligned with the input (the filter's delay is removed). One thread at a
// time; never allocates after open.
class SoxrResampler {
public:
    struct Step {
        size_t framesConsumed = 0;
        size_t framesProduced = 0;
    };

    // Errors: Media domain with libsoxr's own text.
    static VeskResult<std::unique_ptr<SoxrResampler>> open(double inputRate, double outputRate, int channels,
        SoxrPrecision precision, SoxrPhase phase);

    ~SoxrResampler();
    SoxrResampler(const SoxrResampler&) = delete;
    SoxrResampler& operator=(const SoxrResampler&) = delete;

    // Converts from `input` (interleaved, `inputFrames` frames) into `output`
    // (room for `outputCapacity` frames). It may consume less than given
    // when the output is full; call again with the rest.
    VeskResult<Step> process(const float* input, size_t inputFrames, float* output, size_t outputCapacity);
    // After the last input: returns the filter's tail, up to
    // `outputCapacity` frames per call; 0 once it is all out.
    VeskResult<size_t> drain(float* output, size_t outputCapacity);

    int channels() const { return m_channels; }

private:
    SoxrResampler(void* handle, int channels);
    void* m_handle = nullptr;
    int m_channels = 0;
};

} // namespace vesk::soxr
