#pragma once

#include "VeskRenderStream.h"

#include "VeskMediaAssetInfo.h"

#include "core/VeskResult.h"

#include <QUrl>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

namespace ffmpeg {
class FfmpegAudioDecoder;
}

// The decoder thread of one player item: it opens the source, then decodes
// ahead into a ring (one VeskRenderStream per start or seek) in the format the
// player asks for. Results come back through the callbacks, called on the
// decoder thread: the owner forwards them to its own thread.
// Control calls come from the owning (main) thread; the destructor stops and
// joins the thread, aborting a blocking network read.
class VeskItemDecoder {
public:
    struct SourceInfo {
        QString codecName;
        int sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;
        double durationSeconds = -1; // -1 unknown
        bool isNetwork = false;
        bool isSeekable = true;
        QList<VeskMetadataItem> metadata; // the source's tags, in file order
    };

    struct Callbacks {
        std::function<void(VeskResult<SourceInfo>)> opened;
        std::function<void(std::shared_ptr<VeskRenderStream>)> streamStarted;
        std::function<void(VeskError)> failed; // reading failed after opening
        // A new title of an http stream, as text; optional.
        std::function<void(QString)> streamTitle;
    };

    // How far ahead a stream decodes.
    static constexpr double kFileBufferSeconds = 1.0;
    static constexpr double kNetworkBufferSeconds = 4.0;
    // Output channels are limited to what a sink is asked for.
    static constexpr int kMaxOutputChannels = 8;

    VeskItemDecoder(QUrl url, std::shared_ptr<VeskItemRenderState> state, Callbacks callbacks);
    ~VeskItemDecoder();

    // Starts a new stream at `seconds` (exact or tolerant) in the given format
    // (0: the source's own); supersedes every earlier request. Returns the new stream's serial.
    uint64_t requestStream(int sampleRate, int channels, double seconds, bool exact);
    // The exact end of the item in seconds; negative for none.
    // Returns the end's generation: a run finished under an older one is
    // not the item's end (see VeskRenderStream::requiredEndGeneration).
    uint64_t setEndSeconds(double seconds);

private:
    void run();
    bool produce(VeskRenderStream& stream, ffmpeg::FfmpegAudioDecoder& decoder, uint64_t endGeneration);
    void reportStreamTitle(ffmpeg::FfmpegAudioDecoder& decoder);

    const QUrl m_url;
    const std::shared_ptr<VeskItemRenderState> m_state;
    const Callbacks m_callbacks;
    std::atomic<bool> m_abort{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    uint64_t m_serial = 1;
    bool m_requestPending = false;
    int m_requestRate = 0;
    int m_requestChannels = 0;
    double m_requestSeconds = 0;
    bool m_requestExact = true;
    bool m_endChanged = false;
    double m_endSeconds = -1;
    uint64_t m_endGeneration = 0;

    std::vector<float> m_chunk; // decoder thread only

    std::thread m_thread; // last: starts after every member above exists
};

} // namespace vesk
