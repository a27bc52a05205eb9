#include "VeskPlayerItem.h"

#include "VeskItemDecoder.h"
#include "VeskPlaybackRenderer.h"
#include "VeskRenderStream.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vesk {

VeskPlayerItem::VeskPlayerItem(const QUrl& url, QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_renderState(std::make_shared<VeskItemRenderState>())
{
    VeskItemDecoder::Callbacks callbacks;
    // The decoder thread reports through queued calls on this item; the
    // destructor joins that thread first, so `this` outlives every call made,
    // and Qt drops calls still queued for a destroyed item.
    callbacks.opened = [this](VeskResult<VeskItemDecoder::SourceInfo> result) {
        QMetaObject::invokeMethod(this, [this, result = std::move(result)] {
            if (m_status != Status::Unknown)
                return;
            if (!result.ok()) {
                fail(result.error());
                return;
            }
            m_durationSeconds = result->durationSeconds;
            m_sampleRate = result->sampleRate;
            m_channels = result->channels;
            m_codecName = result->codecName;
            m_isNetwork = result->isNetwork;
            m_isSeekable = result->isSeekable;
            m_metadata = result->metadata;
            m_status = Status::ReadyToPlay;
            Q_EMIT statusChanged(m_status);
        }, Qt::QueuedConnection);
    };
    callbacks.streamStarted = [this](std::shared_ptr<VeskRenderStream> stream) {
        QMetaObject::invokeMethod(this, [this, stream = std::move(stream)] {
            // A stream of a superseded request is dropped here.
            if (stream->serial != m_requestedSerial)
                return;
            m_latestStream = stream;
            m_latestTaken = false;
            Q_EMIT streamAvailable();
        }, Qt::QueuedConnection);
    };
    callbacks.failed = [this](VeskError error) {
        QMetaObject::invokeMethod(this, [this, error = std::move(error)] { fail(error); }, Qt::QueuedConnection);
    };
    callbacks.streamTitle = [this](QString title) {
        QMetaObject::invokeMethod(this, [this, title = std::move(title)] { Q_EMIT streamTitleChanged(title); },
            Qt::QueuedConnection);
    };
    m_decoder = std::make_unique<VeskItemDecoder>(url, m_renderState, std::move(callbacks));
}

VeskPlayerItem::~VeskPlayerItem()
{
    m_decoder.reset();
}

void VeskPlayerItem::fail(const VeskError& error)
{
    if (m_status == Status::Failed)
        return;
    m_error = error;
    if (m_error.message.isEmpty())
        m_error.message = QStringLiteral("Unsupported or unreadable audio file.");
    m_status = Status::Failed;
    Q_EMIT statusChanged(m_status);
}

void VeskPlayerItem::setEndTime(double seconds)
{
    m_endSeconds = std::isfinite(seconds) && seconds >= 0 ? seconds : -1;
    const uint64_t endGeneration = m_decoder->setEndSeconds(m_endSeconds);
    // Audio decoded ahead may already run past the new end: a run, handed to
    // the player or waiting to be, is cut where the end falls; with none yet
    // the run asked for is asked again with the new end.
    if (m_latestStream) {
        // A finish at the old end is not the item's end any more.
        m_latestStream->requiredEndGeneration.store(endGeneration, std::memory_order_release);
        const double remaining = m_endSeconds < 0 ? -1 : m_endSeconds - m_latestStream->startSeconds;
        m_latestStream->frameLimit.store(remaining < 0 && m_endSeconds < 0
                ? INT64_MAX
                : std::max<int64_t>(0, std::llround(remaining * m_latestStream->sampleRate)));
    } else {
        requestStream(m_streamRate, m_streamChannels, m_streamSeconds, true);
    }
}

void VeskPlayerItem::setStartTime(double seconds)
{
    m_startSeconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    requestStream(m_streamRate, m_streamChannels, m_startSeconds, true);
}

void VeskPlayerItem::setGain(float gain)
{
    m_renderState->gain.store(std::isfinite(gain) ? std::max(gain, 0.0f) : 1.0f, std::memory_order_relaxed);
}

float VeskPlayerItem::gain() const
{
    return m_renderState->gain.load(std::memory_order_relaxed);
}

void VeskPlayerItem::setAudioTap(std::shared_ptr<VeskAudioTap> tap)
{
    VeskPlaybackRenderer::replaceTap(*m_renderState, std::move(tap));
}

void VeskPlayerItem::requestStream(int sampleRate, int channels, double seconds, bool exact)
{
    m_streamRate = sampleRate;
    m_streamChannels = channels;
    m_streamSeconds = seconds;
    m_requestedSerial = m_decoder->requestStream(sampleRate, channels, seconds, exact);
    m_latestStream.reset();
    m_latestTaken = false;
}

std::shared_ptr<VeskRenderStream> VeskPlayerItem::takeStream()
{
    if (!m_latestStream || m_latestTaken)
        return {};
    m_latestTaken = true;
    return m_latestStream;
}

} // namespace vesk

#include "moc_VeskPlayerItem.cpp"
