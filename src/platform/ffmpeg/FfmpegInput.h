#pragma once

#include "FfmpegHandles.h"

#include "core/VeskResult.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>

namespace vesk::ffmpeg {

// An opened source: the container, its best audio stream, and (when asked
// for) an opened decoder for that stream. Internal to this folder.
// Opening is refused for URLs and contents the format policy refuses; every
// failure is a Media error with a complete sentence. Blocking reads (network)
// give up when `abortFlag` becomes true or the read timeout passes.
class FfmpegInput {
public:
    static constexpr int64_t kNetworkTimeoutMicroseconds = 15'000'000;

    // Whether an MP4 edit list shapes the stream's timeline (the normal case)
    // or the track's media is seen as stored, for a look at its own durations.
    enum class EditList { Apply, Ignore };
    // What the source may be: something the player opens itself (the
    // converted formats are refused with their sentence), or a local file of
    // any format the media layer reads, for conversion to PCM.
    enum class Purpose { Playback, Conversion };

    // Opens the container and finds its best audio stream; no decoder yet.
    // Either flag (both may be null) becoming true makes blocking reads give up.
    static VeskResult<FfmpegInput> open(const QUrl& url, const std::atomic<bool>* abortFlag = nullptr,
        const std::atomic<bool>* secondAbortFlag = nullptr, EditList editList = EditList::Apply,
        Purpose purpose = Purpose::Playback);
    bool isAborted() const;
    // Replaces the second abort flag (the context keeps calling through the same holder).
    void setSecondAbortFlag(const std::atomic<bool>* flag) { m_abort->second = flag; }

    // Opens the decoder of the audio stream. With `manualSkip` the decoder
    // leaves encoder delay and padding in, for a caller that trims them itself.
    VeskStatus openDecoder(bool manualSkip);

    AVFormatContext* format() const { return m_format.get(); }
    AVStream* stream() const { return m_format->streams[m_streamIndex]; }
    int streamIndex() const { return m_streamIndex; }
    AVCodecContext* codec() const { return m_codec.get(); }
    bool isNetwork() const { return m_isNetwork; }
    const QString& displayName() const { return m_displayName; }

    // Up to `size` bytes of a local file from byte `offset`, read without
    // moving the demuxer; empty for a network source or on a read error.
    QByteArray readBytesAt(int64_t offset, int size) const;

    // A metadata value of the container or the audio stream, matched without
    // regard to case; empty when absent.
    QString metadataValue(const char* key) const;

private:
    struct AbortFlags {
        const std::atomic<bool>* first = nullptr;
        const std::atomic<bool>* second = nullptr;
    };
    static int interruptCallback(void* opaque);

    // Declared before the format context: the context's callback points here.
    std::unique_ptr<AbortFlags> m_abort;
    FormatContextPtr m_format;
    CodecContextPtr m_codec;
    int m_streamIndex = -1;
    bool m_isNetwork = false;
    bool m_forConversion = false;
    QString m_displayName;
    QString m_shownPath;
};

} // namespace vesk::ffmpeg
