#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vesk::alsa {

// One open ALSA playback PCM: the handle, its negotiated hardware parameters
// and the calls the output thread makes on it. Feature code sees none of
// libasound's types. Not thread-safe: one thread (the output thread) uses an
// open device; opening and closing may happen on another thread while no
// output thread runs.
class AlsaPcmDevice {
public:
    // Int24Packed is three little-endian bytes per sample (S24_3LE).
    enum class SampleFormat { Float32, Int32, Int16, Int24Packed };

    struct Request {
        QString deviceName = QStringLiteral("default"); // ALSA name or UID ("hw:CARD=x,DEV=0")
        int sampleRate = 44100;
        int channels = 2;
        // Run at exactly `sampleRate` or fail (-EINVAL): no resampling by
        // ALSA. Otherwise ALSA may run the nearest rate the device takes,
        // converting in its plug layer where there is one; where that layer
        // finds no buffer and period near the asked ones for the device at
        // that rate, the device runs at a rate of its own, unconverted.
        bool exactRate = false;
        // Tried before the usual order (float, 32-bit, 16-bit), so a source's
        // own sample width can reach the device unchanged.
        std::optional<SampleFormat> preferredFormat;
        // The nearest lengths the device takes (see Negotiated).
        int bufferMicroseconds = 200'000;
        int periodMicroseconds = 25'000;
    };

    struct Negotiated {
        int sampleRate = 0;        // may differ from the request when the device cannot
        int channels = 0;
        SampleFormat sampleFormat = SampleFormat::Float32;
        int64_t bufferFrames = 0;
        int64_t periodFrames = 0;
        bool canPause = false;
        // The PCM is ALSA's plug layer, which may convert format, channels
        // and rate on the way to the device it wraps.
        bool throughPlugLayer = false;
    };

    // Opens and configures the device; a device another program holds fails
    // at once (-EBUSY) instead of waiting. Device errors keep ALSA's negative
    // error code in `code` and carry a sentence naming the device.
    static VeskResult<std::unique_ptr<AlsaPcmDevice>> open(const Request& request);
    ~AlsaPcmDevice();
    AlsaPcmDevice(const AlsaPcmDevice&) = delete;
    AlsaPcmDevice& operator=(const AlsaPcmDevice&) = delete;

    const Negotiated& negotiated() const { return m_negotiated; }
    const QString& name() const { return m_name; }

    // Writes interleaved frames in the negotiated format, blocking while the
    // device is full; recovers from an underrun or a suspend and goes on.
    // Returns frames written, or a negative errno when recovery failed.
    int64_t write(const void* interleaved, int64_t frames);

    // Frames written but not yet heard; 0 when the device cannot tell (stopped
    // or after an underrun: what it still held will not be heard).
    int64_t delayFrames();

    // Frames that complete the period being written (0 when the frames
    // written since the device was last prepared fill whole periods). ALSA's
    // rate converter passes frames on only in whole periods.
    int64_t framesToCompletePeriod() const;

    // Pauses or resumes in the device when it can; otherwise drops what it
    // holds on pause (returned: frames dropped) and starts afresh on resume.
    int64_t setPaused(bool paused);

    // Stops at once and drops what was written and not yet played, ready for
    // new frames; returns the frames dropped. A device that can pause is
    // paused first, so none plays between the count and the drop.
    int64_t dropUnplayed();

    // Waits at most `timeoutMs` for room to write `frames` without blocking;
    // returns whether there is. A device that is not running has room (a
    // write then blocks, if at all, as it would have), as has one that
    // cannot tell.
    bool waitForRoom(int64_t frames, int timeoutMs);

    // Takes back the last `frames` written and not yet played, so that the
    // next frames written follow what precedes them, with no stop of the
    // device. All or nothing: returns false, touching nothing, when the
    // device (or a plug-in in front of it) cannot go back that far.
    bool rewind(int64_t frames);
    // How many of the frames written the device could still take back now.
    int64_t rewindableFrames();

    // Starts a device that holds frames but has not reached its start
    // threshold (a short item followed by nothing), so they are heard.
    void startIfPending();

    // Plays out what was written, then stops (blocking).
    void drain();
    // Discards what was written, ready for new frames.
    void discard();

    // Bytes of one sample in `format`.
    static int bytesPerSample(SampleFormat format);

private:
    AlsaPcmDevice() = default;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    Negotiated m_negotiated;
    QString m_name;
    bool m_pausedInDevice = false;
    int64_t m_framesSincePrepare = 0;
};

} // namespace vesk::alsa
