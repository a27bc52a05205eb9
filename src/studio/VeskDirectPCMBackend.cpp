/*
 * Decodes a file into a ring of floats and lets an ALSA sink drain it, with no processing between.
 * Opening and seeking first fill the ring on the calling thread, then start a feeder thread that
 * tops it up until the decoder ends and the sink has played the rest. A run number ties each
 * feeder to the open or seek that started it, so a late end or error is dropped. The feeder must
 * be joined before the ring, decoder or sink is replaced. Where both locks are held, the operation
 * lock is taken before the state lock.
 */
#include "VeskDirectPCMBackend.h"

#include "platform/alsa/AlsaDeviceEnumerator.h"
#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "playback/AudioDeviceReserver.h"

#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <cmath>

namespace vesk {

namespace {

// The feeder polls at this interval; even at 768000 Hz a chunk of 8192 frames lasts about 10.7 ms,
// several times longer.
constexpr auto kFeederWait = std::chrono::milliseconds(2);

std::optional<int> cardOfDevice(const QString& deviceUID)
{
    for (const AlsaPlaybackDevice& device : AlsaDeviceEnumerator::playbackDevices(256)) {
        if (device.uid() == deviceUID)
            return device.card;
    }
    return std::nullopt;
}

// A double as its shortest decimal form, always with a fraction ("7999.0").
QString decimalText(double value)
{
    QString text = QString::number(value, 'g', 17);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// The device format that carries the source's samples unchanged.
std::optional<alsa::AlsaPcmDevice::SampleFormat> nativeFormat(const ffmpeg::FfmpegAudioDecoder::SourceFormat& source)
{
    using Format = alsa::AlsaPcmDevice::SampleFormat;
    if (source.codecName.startsWith(QLatin1String("pcm_f")))
        return Format::Float32;
    switch (source.bitsPerSample) {
    case 16: return Format::Int16;
    case 24: return Format::Int24Packed;
    case 32: return Format::Int32;
    default: return std::nullopt;
    }
}

QString formatName(alsa::AlsaPcmDevice::SampleFormat format)
{
    using Format = alsa::AlsaPcmDevice::SampleFormat;
    switch (format) {
    case Format::Float32: return QStringLiteral("Float32");
    case Format::Int32: return QStringLiteral("S32");
    case Format::Int16: return QStringLiteral("S16");
    case Format::Int24Packed: return QStringLiteral("S24_3LE");
    }
    return {};
}

VeskError failure(const VeskDirectPCMError& error, const QString& path = {})
{
    VeskError value = error.toError();
    value.path = path;
    return value;
}

} // namespace

// The sink's side of the ring: whole frames only, nothing that blocks.
class VeskDirectPCMBackend::RingSource : public alsa::AlsaPcmRenderSource {
public:
    RingSource(VeskSpscRing<float>* ring, int channels) : m_ring(ring), m_channels(channels) {}
    void setRing(VeskSpscRing<float>* ring) { m_ring = ring; }
    int render(float* interleaved, int frames) noexcept override
    {
        // The ring counts samples and the sink counts frames: a request for 512 stereo frames
        // reads up to 1024 floats, and 600 floats read are returned as 300 frames.
        return int(m_ring->read(interleaved, size_t(frames) * m_channels) / size_t(m_channels));
    }

private:
    VeskSpscRing<float>* m_ring;
    const int m_channels;
};

VeskDirectPCMBackend::VeskDirectPCMBackend(AudioDeviceReserver* reserver, CardLookup cardLookup)
    : m_reserver(reserver)
    , m_cardLookup(cardLookup ? std::move(cardLookup) : CardLookup(cardOfDevice))
{
}

VeskDirectPCMBackend::~VeskDirectPCMBackend()
{
    // Cleared first, so that a run ending from here on finds no callback while close() joins the
    // feeder.
    setCallbacks({}, {});
    close();
}

void VeskDirectPCMBackend::setCallbacks(FinishedCallback onFinished, ErrorCallback onError)
{
    std::lock_guard lock(m_lock);
    m_onFinished = std::move(onFinished);
    m_onError = std::move(onError);
}

VeskResult<VeskDirectPCMBackend::Opened> VeskDirectPCMBackend::open(const QString& path, const QString& deviceUID)
{
    // The lock is recursive because close() takes it again here, and on the failure path after
    // prime().
    std::lock_guard operation(m_operationLock);
    close();

    auto decoder = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(path));
    if (!decoder)
        return failure(VeskDirectPCMError::failedStep(decoder.error().code, QStringLiteral("Open audio file")), path);
    // The file is checked before a card is reserved or a device opened, so one that is refused
    // here never takes the card from a sound server.
    const auto source = (*decoder)->source();
    if (source.lengthFrames < 1)
        return failure(VeskDirectPCMError::empty(), path);
    if (source.channels < 1 || source.channels > kMaximumChannels)
        return failure(VeskDirectPCMError::unsupportedChannels(source.channels), path);
    const double rate = source.sampleRate;
    if (!std::isfinite(rate) || rate < kMinimumSampleRate || rate > kMaximumSampleRate)
        return failure(VeskDirectPCMError::invalidFormat(
                           QStringLiteral("Unsupported or corrupt sample rate: %1.").arg(decimalText(rate))),
            path);

    if (!deviceUID.isEmpty() && m_reserver) {
        if (const std::optional<int> card = m_cardLookup(deviceUID)) {
            // An error without a code is reported as -EBUSY. The card is remembered only after it
            // was reserved, so releaseCard() does not give back one that was not taken.
            if (VeskStatus reserved = m_reserver->reserveCard(*card, deviceUID); !reserved)
                return failure(VeskDirectPCMError::failedStep(reserved.error().code ? reserved.error().code : -EBUSY,
                    QStringLiteral("Select output device")));
            m_reservedCard = card;
        }
    }

    const std::optional<alsa::AlsaPcmDevice::SampleFormat> native = nativeFormat(source);
    alsa::AlsaPcmDevice::Request request;
    request.deviceName = deviceUID.isEmpty() ? QStringLiteral("default") : deviceUID;
    request.sampleRate = source.sampleRate;
    request.channels = source.channels;
    request.exactRate = !deviceUID.isEmpty();
    request.preferredFormat = native;
    // Room for all four chunks: for stereo 4 × 8192 × 2 = 65536 samples, which prime() relies on
    // when it writes without checking for space.
    auto ring = std::make_unique<VeskSpscRing<float>>(size_t(kBufferCount) * kBufferFrames * source.channels);
    auto ringSource = std::make_unique<RingSource>(ring.get(), source.channels);
    auto sink = alsa::AlsaPcmSink::open(request, ringSource.get());
    if (!sink) {
        releaseCard();
        return failure(VeskDirectPCMError::failedStep(sink.error().code, QStringLiteral("Create output queue")));
    }

    m_decoder = std::move(*decoder);
    m_ring = std::move(ring);
    m_source = std::move(ringSource);
    m_sink = std::move(*sink);
    m_chunk.assign(size_t(kBufferFrames) * source.channels, 0.0f);
    m_channels = source.channels;
    m_rate = rate;
    m_sourceFrames = source.lengthFrames;
    m_baseFrame = 0;
    m_outputStarted = false;
    const auto format = m_sink->format();
    // ALSA's default PCM and its plug layer may convert behind our back, so
    // only a named device that takes the file's own rate, channels and
    // width is reported as playing it unchanged.
    m_bitPerfect = native && !deviceUID.isEmpty() && !m_sink->throughPlugLayer()
        && format.sampleRate == source.sampleRate && format.channels == source.channels
        && m_sink->sampleFormat() == *native;
    m_run.fetch_add(1, std::memory_order_acq_rel);

    if (VeskStatus primed = prime(); !primed) {
        close();
        return primed.error();
    }
    startFeeder();

    Opened opened;
    opened.durationSeconds = double(m_sourceFrames) / rate;
    opened.formatDescription = QStringLiteral("%1 Hz • %2 ch • %3 direct client")
                                   .arg(qint64(rate))
                                   .arg(source.channels)
                                   .arg(formatName(m_sink->sampleFormat()));
    return opened;
}

// Resets the run's end state, then queues up to four chunks into an empty ring. A short file stops
// early: 10000 frames could give reads of 8192 and 1808, then a read of 0 that marks the end.
// Callers must have no feeder running, because the decoder, chunk and ring are used here without a
// lock.
VeskStatus VeskDirectPCMBackend::prime()
{
    {
        std::lock_guard lock(m_lock);
        m_completed = false;
        m_errorDelivered = false;
    }
    m_reachedEnd.store(false);
    m_queuedFrames.store(0);
    int buffers = 0;
    for (; buffers < kBufferCount; ++buffers) {
        auto read = m_decoder->read(m_chunk.data(), kBufferFrames);
        if (!read)
            return VeskDirectPCMError::failedStep(read.error().code, QStringLiteral("Decode direct PCM")).toError();
        if (*read == 0) {
            m_reachedEnd.store(true);
            break;
        }
        m_ring->write(m_chunk.data(), size_t(*read) * m_channels);
        m_queuedFrames.fetch_add(*read);
    }
    if (m_queuedFrames.load() < 1)
        return VeskDirectPCMError::empty().toError();
    return {};
}

void VeskDirectPCMBackend::startFeeder()
{
    m_stopFeeder.store(false);
    const uint64_t run = m_run.load();
    m_feeder = std::thread([this, run] { feed(run); });
}

void VeskDirectPCMBackend::stopFeeder()
{
    m_stopFeeder.store(true);
    if (m_feeder.joinable())
        m_feeder.join();
}

void VeskDirectPCMBackend::feed(uint64_t run)
{
    while (!m_stopFeeder.load(std::memory_order_acquire)) {
        // A failed sink is checked first, also while the last frames drain, because its played
        // count might then never reach the queued count and the run would not end.
        if (m_sink->hasFailed()) {
            failRun(run, VeskDirectPCMError::failedStep(-EIO, QStringLiteral("Queue direct PCM")));
            return;
        }
        if (m_reachedEnd.load(std::memory_order_acquire)) {
            // Complete once everything queued has been heard.
            if (m_ring->readable() == 0 && m_sink->playedFrames() >= m_queuedFrames.load()) {
                finishRun(run);
                return;
            }
            std::this_thread::sleep_for(kFeederWait);
            continue;
        }
        // Waits for room for a whole chunk, so that the write below never has to be cut short.
        if (m_ring->writable() < m_chunk.size()) {
            std::this_thread::sleep_for(kFeederWait);
            continue;
        }
        auto read = m_decoder->read(m_chunk.data(), kBufferFrames);
        if (!read) {
            failRun(run, VeskDirectPCMError::failedStep(read.error().code, QStringLiteral("Decode direct PCM")));
            return;
        }
        if (*read == 0) {
            m_reachedEnd.store(true, std::memory_order_release);
            continue;
        }
        m_ring->write(m_chunk.data(), size_t(*read) * m_channels);
        m_queuedFrames.fetch_add(*read, std::memory_order_acq_rel);
    }
}

// Marks the run complete before telling the owner, so position queries from then on give the
// file's full length. A run that was replaced, or already completed, is dropped.
void VeskDirectPCMBackend::finishRun(uint64_t run)
{
    FinishedCallback callback;
    {
        std::lock_guard lock(m_lock);
        if (m_completed || run != m_run.load())
            return;
        m_completed = true;
        // Copied under the lock but called after it is released: m_lock is not recursive, and the
        // callback may ask for playbackCompleted().
        callback = m_onFinished;
    }
    if (callback)
        callback(run);
}

// Delivers at most one error per run in the same way as finishRun(), but leaves m_completed alone,
// so the position still comes from the sink's played count.
void VeskDirectPCMBackend::failRun(uint64_t run, const VeskDirectPCMError& error)
{
    ErrorCallback callback;
    {
        std::lock_guard lock(m_lock);
        if (m_errorDelivered || run != m_run.load())
            return;
        m_errorDelivered = true;
        callback = m_onError;
    }
    if (callback)
        callback(run, error.message());
}

// Tears down in a fixed order: the new run number silences late callbacks, the join takes the
// feeder off the ring and decoder, and the sink goes before the source it renders from and the
// ring behind that. m_lock is taken only after the join, because a feeder in finishRun() or
// failRun() needs it to end.
void VeskDirectPCMBackend::close()
{
    std::lock_guard operation(m_operationLock);
    m_run.fetch_add(1, std::memory_order_acq_rel);
    stopFeeder();
    m_sink.reset();
    m_source.reset();
    m_ring.reset();
    m_decoder.reset();
    m_chunk.clear();
    releaseCard();
    std::lock_guard lock(m_lock);
    m_channels = 0;
    m_rate = 0;
    m_sourceFrames = 0;
    m_baseFrame = 0;
    m_outputStarted = false;
    m_bitPerfect = false;
    m_completed = false;
    m_errorDelivered = false;
    m_reachedEnd.store(false);
    m_queuedFrames.store(0);
}

void VeskDirectPCMBackend::releaseCard()
{
    if (m_reservedCard && m_reserver)
        (void)m_reserver->releaseCard(*m_reservedCard);
    m_reservedCard.reset();
}

// Turns seconds into a frame, stops the old run, and refills a fresh ring from there before any
// output starts. At 44100 Hz, 1.5 s becomes frame 66150. With nothing open it succeeds without
// doing anything.
VeskStatus VeskDirectPCMBackend::seek(double seconds, bool resume)
{
    std::lock_guard operation(m_operationLock);
    if (!m_decoder || !m_sink)
        return {};
    const double target = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const double duration = m_rate > 0 ? double(m_sourceFrames) / m_rate : 0;
    int64_t frame = m_sourceFrames;
    if (!(duration > 0 && target >= duration)) {
        const double exact = std::floor(m_rate * target);
        // The limit is 2^63: a double that large does not fit int64_t, and converting it would be
        // undefined.
        if (!std::isfinite(exact) || exact >= 9.223372036854776e18)
            return VeskDirectPCMError::invalidFormat(
                QStringLiteral("The requested seek position is outside the supported range.")).toError();
        frame = std::min(int64_t(exact), m_sourceFrames);
    }

    m_run.fetch_add(1, std::memory_order_acq_rel);
    stopFeeder();
    // The sink is reset after the feeder has stopped and before the ring is swapped, so what was
    // queued for the old position is dropped and the source then reads only the new ring.
    m_sink->discardAndReset();
    m_outputStarted = false;
    m_ring = std::make_unique<VeskSpscRing<float>>(size_t(kBufferCount) * kBufferFrames * m_channels);
    m_source->setRing(m_ring.get());
    m_baseFrame = frame;
    if (frame >= m_sourceFrames) {
        std::lock_guard lock(m_lock);
        m_completed = true;
        m_reachedEnd.store(true);
        m_queuedFrames.store(0);
        return {};
    }
    if (VeskStatus moved = m_decoder->seek(frame, true); !moved)
        return VeskDirectPCMError::failedStep(moved.error().code, QStringLiteral("Seek direct stream")).toError();
    if (VeskStatus primed = prime(); !primed) {
        // Nothing could be read from there: the run is complete.
        std::lock_guard lock(m_lock);
        m_completed = true;
        m_reachedEnd.store(true);
        if (primed.error().message != VeskDirectPCMError::empty().message())
            return primed;
        return {};
    }
    startFeeder();
    if (resume)
        return startOutput();
    return {};
}

VeskStatus VeskDirectPCMBackend::startOutput()
{
    std::lock_guard operation(m_operationLock);
    if (!m_sink)
        return {};
    if (m_sink->hasFailed())
        return VeskDirectPCMError::failedStep(-EIO, QStringLiteral("Start direct output")).toError();
    // A sink is started once per open or seek; after a pause it is only unpaused. The pause is
    // cleared before start() too, since pauseOutput() may have come before the first start.
    if (!m_outputStarted) {
        m_sink->setPaused(false);
        m_sink->start();
        m_outputStarted = true;
    } else {
        m_sink->setPaused(false);
    }
    return {};
}

VeskStatus VeskDirectPCMBackend::pauseOutput()
{
    std::lock_guard operation(m_operationLock);
    if (!m_sink)
        return {};
    if (m_sink->hasFailed())
        return VeskDirectPCMError::failedStep(-EIO, QStringLiteral("Pause direct output")).toError();
    m_sink->setPaused(true);
    return {};
}

double VeskDirectPCMBackend::currentSeconds() const
{
    std::lock_guard operation(m_operationLock);
    std::lock_guard lock(m_lock);
    if (!m_sink || !(m_rate > 0))
        return 0;
    if (m_completed)
        return double(m_sourceFrames) / m_rate;
    const int64_t played = m_sink->playedFrames();
    // Played frames are added to the frame the run began at: base 66150 plus 44100 played is
    // 110250, or 2.5 s at 44100 Hz. The clamp keeps a count beyond the file's length from showing
    // past the end.
    const int64_t position = std::clamp<int64_t>(m_baseFrame + played, m_baseFrame, m_sourceFrames);
    return double(position) / m_rate;
}

bool VeskDirectPCMBackend::isLoaded() const
{
    return m_sink != nullptr;
}

bool VeskDirectPCMBackend::playbackCompleted() const
{
    std::lock_guard lock(m_lock);
    return m_completed;
}

bool VeskDirectPCMBackend::isBitPerfect() const
{
    return m_bitPerfect;
}

} // namespace vesk
