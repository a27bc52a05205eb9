#include "FfmpegLameTag.h"

#include "FfmpegInput.h"

#include <QByteArray>

#include <algorithm>

namespace vesk::ffmpeg {

namespace {

// The MP3 decoder's own delay, which FFmpeg adds to the encoder's.
constexpr int64_t kDecoderDelayFrames = 528 + 1;
// Enough of the first frame for the longest Xing header and the LAME tag.
constexpr int kInfoFrameBytes = 4 + 32 + 4 + 4 + 4 + 4 + 100 + 4 + 9 + 12 + 3;
// Consecutive ID3v2 tags skipped before the first frame, as FFmpeg does.
constexpr int kMaxLeadingId3Tags = 16;

uint32_t bigEndian32(const QByteArray& bytes, int at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16
        | uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// The offset of the first byte after the ID3v2 tags at the start of the file.
int64_t audioStart(const FfmpegInput& input)
{
    int64_t offset = 0;
    for (int i = 0; i < kMaxLeadingId3Tags; ++i) {
        const QByteArray header = input.readBytesAt(offset, 10);
        if (header.size() < 10 || !header.startsWith("ID3") || uint8_t(header[3]) == 0xff
            || uint8_t(header[4]) == 0xff)
            break;
        int64_t size = 0;
        for (int b = 6; b < 10; ++b) {
            if (uint8_t(header[b]) & 0x80)
                return offset;
            size = size << 7 | uint8_t(header[b]);
        }
        const bool hasFooter = uint8_t(header[5]) & 0x10;
        offset += 10 + size + (hasFooter ? 10 : 0);
    }
    return offset;
}

} // namespace

std::optional<GaplessInfo> readLameTag(const FfmpegInput& input)
{
    const QByteArray frame = input.readBytesAt(audioStart(input), kInfoFrameBytes);
    if (frame.size() < 4)
        return std::nullopt;
    const uint32_t header = bigEndian32(frame, 0);
    const int version = (header >> 19) & 3;     // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (header >> 17) & 3;       // 1: Layer III
    const int rateIndex = (header >> 10) & 3;
    if ((header & 0xffe00000) != 0xffe00000 || version == 1 || layer != 1 || rateIndex == 3)
        return std::nullopt;
    static constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
    const int sampleRate = kMpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const bool mono = ((header >> 6) & 3) == 3;
    const bool mpeg1 = version == 3;
    const int64_t framesPerPacket = mpeg1 ? 1152 : 576;

    int at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    auto has = [&](int bytes) { return at + bytes <= frame.size(); };
    if (!has(8) || (frame.mid(at, 4) != "Xing" && frame.mid(at, 4) != "Info"))
        return std::nullopt;
    const uint32_t flags = bigEndian32(frame, at + 4);
    at += 8;
    if (!(flags & 1) || !has(4))
        return std::nullopt; // no frame count: FFmpeg trims no end
    const int64_t packets = bigEndian32(frame, at);
    at += 4;
    at += (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    if (!has(9 + 12 + 3))
        return std::nullopt;
    const QByteArray encoder = frame.mid(at, 4);
    if (encoder != "LAME" && encoder != "Lavf" && encoder != "Lavc")
        return std::nullopt;
    at += 9 + 12;
    const uint32_t delays = uint32_t(uint8_t(frame[at])) << 16 | uint32_t(uint8_t(frame[at + 1])) << 8
        | uint8_t(frame[at + 2]);

    GaplessInfo info;
    info.delayFrames = delays >> 12;
    info.paddingFrames = delays & 0xfff;
    // FFmpeg discards from the padding's start to the stream's end; padding
    // shorter than its own decoder delay leaves nothing of the stream to cut.
    const int64_t total = packets * framesPerPacket;
    info.validFrames = total - info.delayFrames - std::max(info.paddingFrames, kDecoderDelayFrames);

    // Only a tag FFmpeg applied: the same frame count and the same delay.
    const AVStream* stream = input.stream();
    const AVRational perSample{1, sampleRate};
    if (stream->codecpar->sample_rate != sampleRate || stream->duration == AV_NOPTS_VALUE
        || av_rescale_q(stream->duration, stream->time_base, perSample) != total || stream->start_time == AV_NOPTS_VALUE
        || av_rescale_q(stream->start_time, stream->time_base, perSample) != info.delayFrames + kDecoderDelayFrames
        || info.validFrames <= 0)
        return std::nullopt;
    return info;
}

} // namespace vesk::ffmpeg
