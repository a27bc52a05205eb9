#pragma once

#include "VeskDirectPCMError.h"

#include "core/VeskResult.h"
#include "platform/alsa/AlsaPcmSink.h"
#include "platform/media/VeskSpscRing.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vesk {

class AudioDeviceReserver;

namespace ffmpeg {
class FfmpegAudioDecoder;
}

// Plays one local file unchanged to one ALSA device: the decoder on a feeder
// thread fills a lock-free ring of 4 × 8192 frames, the sink's output thread
// drains it. No rate conversion, effects or volume; the device is opened at
// the file's rate (exactly, when a device is named) and, where it takes it,
// in the file's own sample width.
//
// Control calls come from one thread (the owner's main thread) and are
// serialized by `operationLock()`. Every open, seek and close starts a new
// run; `onFinished` and `onError` are called on the feeder thread, at most
// once per run, with that run's number, so the owner can drop the word of a
// run that has since been replaced.
class VeskDirectPCMBackend {
public:
    static constexpr int kBufferFrames = 8192;
    static constexpr int kBufferCount = 4;
    static constexpr int kMaximumChannels = 128;
    static constexpr double kMinimumSampleRate = 8000;
    static constexpr double kMaximumSampleRate = 768000;

    struct Opened {
        double durationSeconds = 0;
        QString formatDescription;
    };
    using FinishedCallback = std::function<void(uint64_t run)>;
    using ErrorCallback = std::function<void(uint64_t run, const QString& text)>;
    // The ALSA card index behind a device UID, for reserving the card.
    using CardLookup = std::function<std::optional<int>(const QString& deviceUID)>;

    // `reserver` (may be null) takes a named device's card from a sound
    // server for the time a file is open; it must outlive the backend.
    explicit VeskDirectPCMBackend(AudioDeviceReserver* reserver = nullptr, CardLookup cardLookup = {});
    ~VeskDirectPCMBackend();
    VeskDirectPCMBackend(const VeskDirectPCMBackend&) = delete;
    VeskDirectPCMBackend& operator=(const VeskDirectPCMBackend&) = delete;

    std::recursive_mutex& operationLock() { return m_operationLock; }

    // Closes what was open, opens `path` and the device (ALSA's "default"
    // for an empty UID) and fills the ring; output does not start.
    VeskResult<Opened> open(const QString& path, const QString& deviceUID);
    void close();

    // Discards what is queued and plays from `seconds` (non-finite or
    // negative: 0); at or past the end, playback is complete and nothing is
    // started. `resume` starts output after the new start is queued.
    VeskStatus seek(double seconds, bool resume);
    VeskStatus startOutput();
    VeskStatus pauseOutput();

    double currentSeconds() const;
    bool isLoaded() const;
    bool playbackCompleted() const;
    // Whether the file's rate, channels and sample width reach the device
    // unchanged (no conversion by us or by ALSA's plug layer).
    bool isBitPerfect() const;
    uint64_t runGeneration() const { return m_run.load(std::memory_order_acquire); }

    void setCallbacks(FinishedCallback onFinished, ErrorCallback onError);

private:
    class RingSource;

    VeskStatus prime();
    void startFeeder();
    void stopFeeder();
    void feed(uint64_t run);
    void finishRun(uint64_t run);
    void failRun(uint64_t run, const VeskDirectPCMError& error);
    void releaseCard();

    AudioDeviceReserver* m_reserver = nullptr;
    CardLookup m_cardLookup;
    mutable std::recursive_mutex m_operationLock;
    mutable std::mutex m_lock; // callbacks and the run's end state

    std::unique_ptr<ffmpeg::FfmpegAudioDecoder> m_decoder;
    std::unique_ptr<VeskSpscRing<float>> m_ring;
    std::unique_ptr<RingSource> m_source;
    std::unique_ptr<alsa::AlsaPcmSink> m_sink;
    std::vector<float> m_chunk;
    std::optional<int> m_reservedCard;

    int m_channels = 0;
    double m_rate = 0;
    int64_t m_sourceFrames = 0;
    int64_t m_baseFrame = 0;
    bool m_outputStarted = false;
    bool m_bitPerfect = false;

    std::thread m_feeder;
    std::atomic<bool> m_stopFeeder{false};
    std::atomic<bool> m_reachedEnd{false};
    std::atomic<int64_t> m_queuedFrames{0}; // frames put in the ring since the run began
    std::atomic<uint64_t> m_run{0};
    bool m_completed = false;     // under m_lock
    bool m_errorDelivered = false; // under m_lock
    FinishedCallback m_onFinished;
    ErrorCallback m_onError;
};

} // namespace vesk
