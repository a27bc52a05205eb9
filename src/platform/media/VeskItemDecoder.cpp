/*
 * Runs a thread that opens one source and decodes it chunk by chunk into a stream's buffer.
 * Control calls only leave their values under m_mutex and wake the thread; run() picks them up
 * between chunks, so the decoder is used by that thread alone. A new start or seek does not rewind
 * a stream: the old one is marked abandoned and a fresh one goes out through streamStarted.
 * Serials number the streams and generations number the ends, so that late results can be told
 * from current ones.
 */
#include "VeskItemDecoder.h"

#include "VeskStreamTitle.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace vesk {

namespace {
// The most frames decoded between two looks at the control values, about 93 ms of sound at 44100
// Hz.
constexpr int kChunkFrames = 4096;
// Nothing signals m_wake when the reader makes room, so a full buffer is checked again after this
// long.
constexpr auto kFullWait = std::chrono::milliseconds(5);
} // namespace

// The thread starts in the initialiser list, so callbacks may run before the constructor has
// returned.
VeskItemDecoder::VeskItemDecoder(QUrl url, std::shared_ptr<VeskItemRenderState> state, Callbacks callbacks)
    : m_url(std::move(url))
    , m_state(std::move(state))
    , m_callbacks(std::move(callbacks))
    , m_thread([this] { run(); })
{
}

// Must not run on the decoder thread, for instance from a callback, because the thread cannot join
// itself.
VeskItemDecoder::~VeskItemDecoder()
{
    {
        // Set under the mutex so that the thread cannot miss it between its check and its wait.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_abort.store(true);
    m_wake.notify_all();
    m_thread.join();
}

// Requests are not queued: one made before the thread picks up the last replaces it. The stream
// started unasked has serial 1, so the first request returns 2.
uint64_t VeskItemDecoder::requestStream(int sampleRate, int channels, double seconds, bool exact)
{
    std::lock_guard lock(m_mutex);
    m_requestPending = true;
    m_requestRate = sampleRate;
    m_requestChannels = channels;
    m_requestSeconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    m_requestExact = exact;
    const uint64_t serial = ++m_serial;
    m_wake.notify_all();
    return serial;
}

uint64_t VeskItemDecoder::setEndSeconds(double seconds)
{
    std::lock_guard lock(m_mutex);
    // Zero is a valid end; NaN, infinite and negative values all mean no end.
    m_endSeconds = std::isfinite(seconds) && seconds >= 0 ? seconds : -1;
    m_endChanged = true;
    m_wake.notify_all();
    // Raised after the notify but still under the lock, so the woken thread reads the new number.
    return ++m_endGeneration;
}

void VeskItemDecoder::run()
{
    auto opened = ffmpeg::FfmpegAudioDecoder::open(m_url, &m_abort);
    if (!opened.ok()) {
        // An open cut short by the destructor is not reported as an error.
        if (!m_abort.load())
            m_callbacks.opened(opened.error());
        return;
    }
    std::unique_ptr<ffmpeg::FfmpegAudioDecoder> decoder = std::move(*opened);
    const auto& source = decoder->source();
    SourceInfo info;
    info.codecName = source.codecName;
    info.sampleRate = source.sampleRate;
    info.channels = source.channels;
    info.bitsPerSample = source.bitsPerSample;
    info.durationSeconds = source.lengthFrames >= 0 ? double(source.lengthFrames) / source.sampleRate : -1;
    info.isNetwork = source.isNetwork;
    info.isSeekable = source.isSeekable;
    info.metadata = decoder->metadataItems();
    m_callbacks.opened(info);
    reportStreamTitle(*decoder);

    const double bufferSeconds = source.isNetwork ? kNetworkBufferSeconds : kFileBufferSeconds;
    std::shared_ptr<VeskRenderStream> stream;
    // The generation of the end the decoder reads to; a run it finishes
    // carries it, so a finish at an end since moved is not taken as final.
    uint64_t appliedEndGeneration = 0;
    // Decode ahead at once in the source's own format: the common case, where
    // the sink takes it as it is, then starts without waiting for a request.
    // Not when a request is waiting already (an item with its own start).
    bool requested = false;
    {
        std::lock_guard lock(m_mutex);
        requested = m_requestPending;
    }
    if (!requested) {
        const int channels = std::min(source.channels, kMaxOutputChannels);
        if (VeskStatus status = decoder->setOutputFormat(source.sampleRate, channels); !status.ok()) {
            if (!m_abort.load())
                m_callbacks.failed(status.error());
            return;
        }
        // The size is 44100 for a file at 44100 Hz and 176400 for a network source at that rate.
        stream = std::make_shared<VeskRenderStream>(m_state, 1, source.sampleRate, channels,
            size_t(bufferSeconds * source.sampleRate), 0.0);
        stream->requiredEndGeneration.store(appliedEndGeneration, std::memory_order_relaxed);
        m_callbacks.streamStarted(stream);
    }

    for (;;) {
        bool newRequest = false;
        int rate = 0, channels = 0;
        double seconds = 0;
        bool exact = true;
        uint64_t serial = 0;
        {
            std::unique_lock lock(m_mutex);
            const bool canProduce = stream && !stream->finished.load() && !stream->abandoned.load();
            // Sleeps only when there is nothing to do at all. A spurious wake-up is harmless, as
            // the loop then checks everything again.
            if (!m_stop && !m_requestPending && !m_endChanged && !canProduce)
                m_wake.wait(lock);
            if (m_stop)
                return;
            // Handled before a pending request, so a new stream already reads to the new end.
            if (m_endChanged) {
                m_endChanged = false;
                appliedEndGeneration = m_endGeneration;
                // The end counts in frames at the source's rate, whatever the output rate: 2.5 s
                // at 44100 Hz is frame 110250.
                decoder->setEndFrame(m_endSeconds < 0 ? -1 : std::llround(m_endSeconds * source.sampleRate));
                // A run that stopped at the old end reads on to a later one;
                // where it stops again, it finishes again.
                if (stream && stream->finished.load() && !stream->failed.load() && !stream->abandoned.load())
                    stream->finished.store(false, std::memory_order_release);
            }
            // Copied out so that the seek below, which may take long, does not hold the lock
            // against the control calls.
            if (m_requestPending) {
                m_requestPending = false;
                newRequest = true;
                rate = m_requestRate;
                channels = m_requestChannels;
                seconds = m_requestSeconds;
                exact = m_requestExact;
                serial = m_serial;
            }
        }
        if (newRequest) {
            if (stream)
                stream->abandoned.store(true);
            stream.reset();
            if (rate <= 0)
                rate = source.sampleRate;
            if (channels <= 0)
                channels = std::min(source.channels, kMaxOutputChannels);
            VeskStatus status = decoder->setOutputFormat(rate, channels);
            // A live stream cannot move: it goes on from where decoding is.
            if (status.ok() && source.isSeekable)
                status = decoder->seek(std::llround(seconds * source.sampleRate), exact);
            // The old stream is already gone, so after a failure the thread waits for the next
            // request instead of ending.
            if (!status.ok()) {
                if (!m_abort.load())
                    m_callbacks.failed(status.error());
                continue;
            }
            // Taken from the decoder and not from the request, since a tolerant seek may land
            // elsewhere and a live source does not seek.
            const double start = double(decoder->position()) / source.sampleRate;
            stream = std::make_shared<VeskRenderStream>(m_state, serial, rate, channels,
                size_t(bufferSeconds * rate), start);
            stream->requiredEndGeneration.store(appliedEndGeneration, std::memory_order_relaxed);
            m_callbacks.streamStarted(stream);
        }
        if (stream && !stream->finished.load() && !stream->abandoned.load()) {
            if (!produce(*stream, *decoder, appliedEndGeneration)) {
                std::unique_lock lock(m_mutex);
                // Checked under the lock first, so a control call made during produce() is not
                // slept past; a later one ends the wait early.
                if (!m_stop && !m_requestPending && !m_endChanged)
                    m_wake.wait_for(lock, kFullWait);
            }
        }
    }
}

// Decodes one chunk into the stream when it has room; false when full.
bool VeskItemDecoder::produce(VeskRenderStream& stream, ffmpeg::FfmpegAudioDecoder& decoder,
    uint64_t endGeneration)
{
    const size_t channels = size_t(stream.channels);
    const size_t roomFrames = stream.samples.writable() / channels;
    // Waits for a worthwhile amount of room, but at most a quarter of the buffer: one of 3000
    // frames could never offer 4096, so it needs only 750.
    const size_t minimumFrames = std::min<size_t>(kChunkFrames, stream.samples.capacity() / channels / 4);
    // At least one frame is required, because a read of none would look like the end of the source
    // below.
    if (roomFrames < std::max<size_t>(minimumFrames, 1))
        return false;
    const int frames = int(std::min<size_t>(roomFrames, kChunkFrames));
    m_chunk.resize(size_t(frames) * channels);
    VeskResult<int> got = decoder.read(m_chunk.data(), frames);
    reportStreamTitle(decoder);
    if (!got.ok()) {
        // Stored before the releasing store of finished, so a reader that acquires finished sees
        // the failure too.
        stream.failed.store(true);
        stream.finished.store(true, std::memory_order_release);
        if (!m_abort.load() && !got.error().isCancelled())
            m_callbacks.failed(got.error());
        return true;
    }
    if (*got == 0) {
        // Also stored ahead of finished, so that whoever sees the finish can tell which end it was
        // reached at.
        stream.finishedEndGeneration.store(endGeneration, std::memory_order_relaxed);
        stream.finished.store(true, std::memory_order_release);
        return true;
    }
    stream.samples.write(m_chunk.data(), size_t(*got) * channels);
    return true;
}

// Called after opening and after each read. A title that arrives with no callback set, or during
// shutdown, is taken and dropped.
void VeskItemDecoder::reportStreamTitle(ffmpeg::FfmpegAudioDecoder& decoder)
{
    const std::optional<QByteArray> title = decoder.takeStreamTitle();
    if (title && m_callbacks.streamTitle && !m_abort.load())
        m_callbacks.streamTitle(VeskStreamTitle::decode(*title));
}

} // namespace vesk
