/*
 * Adds up the packet durations of one audio stream by demuxing the file to its end, then converts
 * the sum from the stream's time base to sample frames. A source without a sample rate is refused
 * before any packet is read.
 */
#include "FfmpegFrameCounter.h"

#include "FfmpegError.h"
#include "FfmpegHandles.h"
#include "FfmpegInput.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace vesk::ffmpeg {

VeskResult<std::int64_t> countDemuxedFrames(const QUrl& url, const std::atomic<bool>* abortFlag)
{
    VeskResult<FfmpegInput> input = FfmpegInput::open(url, abortFlag);
    if (!input)
        return input.error();
    const AVStream* stream = input->stream();
    const int rate = stream->codecpar->sample_rate;
    if (rate <= 0) {
        VeskError error;
        error.domain = VeskError::Domain::Media;
        error.message = QStringLiteral("“%1” contains no audio that can be decoded.").arg(input->displayName());
        return error;
    }
    PacketPtr packet(av_packet_alloc());
    std::int64_t duration = 0;
    while (true) {
        const int status = av_read_frame(input->format(), packet.get());
        if (status < 0) {
            if (input->isAborted())
                return VeskError::cancelled();
            break; // the end, or a damaged tail that decoding also stops at
        }
        // A packet whose duration is unknown (0) adds nothing to the sum.
        if (packet->stream_index == input->streamIndex() && packet->duration > 0)
            duration += packet->duration;
        av_packet_unref(packet.get());
    }
    // Rescaling the sum once rounds once, not per packet: 28224000 units of 1/14112000 s at 44100
    // Hz give 88200 frames.
    return av_rescale_q(duration, stream->time_base, AVRational{1, rate});
}

} // namespace vesk::ffmpeg
