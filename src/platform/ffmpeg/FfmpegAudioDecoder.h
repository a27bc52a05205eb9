#pragma once

#include "core/VeskResult.h"
#include "platform/media/VeskMediaAssetInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace vesk::ffmpeg {

// Decodes the best audio stream of a file or an http(s) stream into 32-bit
// float interleaved PCM at a chosen output rate and channel count.
//
// Frames are counted at the source rate from the first sample of the true
// audio: encoder delay and padding are trimmed (what FFmpeg applies from an
// MP3 LAME/Xing header or an MP4 edit list, and the "iTunSMPB" comment of MP3
// and raw AAC, which FFmpeg ignores), so the frames read equal the true
// length, and the length stated before reading is that trimmed length.
// Seeks and the end frame are honoured to the sample.
//
// One thread at a time (normally the item's decoder thread); requestAbort()
// may be called from any thread and makes blocking network reads give up.
class FfmpegAudioDecoder {
public:
    struct SourceFormat {
        QString codecName;          // FFmpeg's codec name ("flac", "mp3", "aac")
        int sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;      // 0 when the codec has no fixed sample size
        int64_t lengthFrames = -1;  // true length at the source rate; -1 unknown
        // The container does not state the length; lengthFrames is FFmpeg's
        // estimate from the bit rate (see countDemuxedFrames for the count).
        bool lengthIsEstimate = false;
        bool isNetwork = false;
        bool isSeekable = true;
    };

    // Opens `url` and decodes its first frame, so a file without decodable
    // audio fails here. Errors: Media domain with a sentence, or cancelled when
    // `abortFlag` (may be null) became true.
    static VeskResult<std::unique_ptr<FfmpegAudioDecoder>> open(const QUrl& url,
        const std::atomic<bool>* abortFlag = nullptr);

    ~FfmpegAudioDecoder();
    FfmpegAudioDecoder(const FfmpegAudioDecoder&) = delete;
    FfmpegAudioDecoder& operator=(const FfmpegAudioDecoder&) = delete;

    const SourceFormat& source() const;
    // The container's metadata items, then those of the audio stream
    // decoded, in file order (as a probe lists them).
    QList<VeskMetadataItem> metadataItems() const;

    // The format read() produces; the source's rate and channels until set.
    // Drops output already converted but not yet read.
    VeskStatus setOutputFormat(int sampleRate, int channels);
    int outputSampleRate() const;
    int outputChannels() const;

    // Fills up to `maxFrames` interleaved frames; returns the number written,
    // 0 only at the end (the true end or the end frame). A damaged packet is
    // skipped; an unreadable stream is an error.
    VeskResult<int> read(float* interleaved, int maxFrames);

    // Moves to source frame `frame`: the next frame read is that very frame
    // (decoding from before it and discarding up to it). Where that frame
    // cannot be placed (its audio is damaged, or the times around it are
    // guesses), an exact seek fails with a sentence and reading finds the
    // end, while a tolerant one lands where the times allow and reads on.
    // A position past the end reads nothing.
    VeskStatus seek(int64_t frame, bool exact);

    // The source frame at which reading ends (exclusive); -1 for none. Set it
    // before reading the audio it cuts. An end moved later after reading
    // stopped at the old one reads on from there, exactly (with a fresh
    // converter when the output rate differs, as after a seek).
    void setEndFrame(int64_t frame);

    // The source frame of the next frame read() returns (exact after open and
    // after a seek; advanced by the frames read at equal rates).
    int64_t position() const;

    // The stream's title as its server last sent it (the raw bytes of an
    // http stream's "StreamTitle"), once per change; nothing when no new
    // title arrived since the last call.
    std::optional<QByteArray> takeStreamTitle();

    void requestAbort();

private:
    struct Impl;
    explicit FfmpegAudioDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace vesk::ffmpeg
