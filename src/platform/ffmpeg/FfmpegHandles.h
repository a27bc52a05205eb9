/*
 * Pairs FFmpeg's objects with their matching free functions, so that a unique_ptr releases them on
 * every way out of a scope. FFmpeg's functions take the address of a pointer and set it to null;
 * here that is the deleter's own parameter, not the unique_ptr.
 */
#pragma once

// Owning handles for FFmpeg's C objects. Internal to src/platform/ffmpeg/:
// nothing outside this folder includes FFmpeg headers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace vesk::ffmpeg {

// avformat_close_input also closes the I/O context that avformat_open_input created, which
// avformat_free_context would leave open.
struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

} // namespace vesk::ffmpeg
