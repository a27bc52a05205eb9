#include "VeskMediaPlayer.h"

#include "VeskItemDecoder.h"
#include "VeskPlaybackRenderer.h"
#include "VeskRenderStream.h"

#include "platform/alsa/AlsaPcmSink.h"

#include <algorithm>
#include <cmath>

namespace vesk {

VeskMediaPlayer::VeskMediaPlayer(QObject* parent)
    : QObject(parent)
    , m_renderer(std::make_unique<VeskPlaybackRenderer>())
{
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &VeskMediaPlayer::poll);
    m_periodicTimer.setInterval(int(kDefaultPeriodicIntervalSeconds * 1000));
    connect(&m_periodicTimer, &QTimer::timeout, this, [this] {
        if (m_current)
            Q_EMIT periodicTime(currentTime());
    });
    m_renderer->setVolume(1.0f);
}

VeskMediaPlayer::~VeskMediaPlayer()
{
    closeOutput();
}

void VeskMediaPlayer::setOutputDevice(const QString& name)
{
    const QString chosen = name.isEmpty() ? QStringLiteral("default") : name;
    if (chosen == m_deviceName)
        return;
    m_deviceName = chosen;
    if (!m_sink)
        return;
    const double position = currentTime();
    closeOutput();
    if (m_current)
        m_current->requestStream(0, 0, position, true);
    if (m_next)
        m_next->requestStream(0, 0, 0, true);
    updatePipeline();
}

void VeskMediaPlayer::attach(VeskPlayerItem* item)
{
    connect(item, &VeskPlayerItem::statusChanged, this, &VeskMediaPlayer::updatePipeline);
    connect(item, &VeskPlayerItem::streamAvailable, this, &VeskMediaPlayer::updatePipeline);
    connect(item, &QObject::destroyed, this, [this](QObject* gone) {
        if (gone == m_current.data() || !m_current) {
            m_renderer->replaceCurrent(nullptr);
            updateTimeControl();
        }
        if (!m_next)
            m_renderer->replaceNext(nullptr);
    });
}

void VeskMediaPlayer::detach(VeskPlayerItem* item)
{
    if (item)
        disconnect(item, nullptr, this, nullptr);
}

void VeskMediaPlayer::replaceCurrentItem(VeskPlayerItem* item)
{
    if (item == m_current)
        return;
    detach(m_current);
    if (item == m_next) {
        m_next = nullptr;
        m_renderer->replaceNext(nullptr);
    } else {
        detach(item);
    }
    m_current = item;
    m_endReportedSerial = 0;
    m_renderer->replaceCurrent(nullptr);
    m_seekPending = false;
    if (item) {
        attach(item);
        item->m_latestTaken = false;
    }
    Q_EMIT currentItemChanged(item);
    updatePipeline();
}

void VeskMediaPlayer::setNextItem(VeskPlayerItem* item)
{
    if (item == m_next || (item && item == m_current))
        return;
    // After the current item has played to its end, what comes next is current.
    if (item && m_current && m_endReportedSerial == m_current->requestedSerial()) {
        replaceCurrentItem(item);
        return;
    }
    if (m_next) {
        detach(m_next);
        m_next->m_latestTaken = false;
    }
    m_renderer->replaceNext(nullptr);
    m_next = item;
    if (item) {
        attach(item);
        item->m_latestTaken = false;
    }
    updatePipeline();
}

void VeskMediaPlayer::play()
{
    setPlayIntent(true);
    updatePipeline();
}

void VeskMediaPlayer::pause()
{
    setPlayIntent(false);
    if (m_sink)
        m_sink->setPaused(true);
    updateTimeControl();
}

void VeskMediaPlayer::setRate(double rate)
{
    if (!std::isfinite(rate))
        return;
    if (rate > 0)
        play();
    else
        pause();
}

void VeskMediaPlayer::setPlayIntent(bool playing)
{
    if (playing == m_playIntent)
        return;
    m_playIntent = playing;
    if (playing)
        m_periodicTimer.start();
    else
        m_periodicTimer.stop();
    Q_EMIT rateChanged(rate());
}

void VeskMediaPlayer::setVolume(double volume)
{
    if (!std::isfinite(volume))
        return;
    m_renderer->setVolume(float(std::clamp(volume, 0.0, 1.0)));
}

double VeskMediaPlayer::volume() const
{
    return m_renderer->volume();
}

void VeskMediaPlayer::setPeriodicTimeInterval(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    m_periodicTimer.setInterval(std::max(1, int(std::lround(seconds * 1000))));
}

void VeskMediaPlayer::seek(double seconds, bool exact)
{
    if (!m_current || m_current->status() != VeskPlayerItem::Status::ReadyToPlay || !m_current->isSeekable())
        return;
    if (!std::isfinite(seconds) || seconds < 0)
        return;
    const double duration = m_current->durationSeconds();
    if (duration > 0)
        seconds = std::min(seconds, duration);
    const auto sinkFormat = m_sink ? m_sink->format() : alsa::AlsaPcmSink::Format{};
    const bool handedToRenderer = m_current->m_latestTaken;
    m_current->requestStream(sinkFormat.sampleRate, sinkFormat.channels, seconds, exact);
    // Nothing more of the old position is played while the new one decodes.
    if (handedToRenderer)
        m_renderer->replaceCurrent(nullptr);
    m_seekPending = true;
    updateTimeControl();
}

bool VeskMediaPlayer::matchesOutput(const VeskPlayerItem& item) const
{
    return m_sink && item.sourceSampleRate() == m_outputRequestRate
        && std::min(item.sourceChannels(), VeskItemDecoder::kMaxOutputChannels) == m_outputRequestChannels;
}

bool VeskMediaPlayer::ensureOutput(int sampleRate, int channels)
{
    if (m_sink && sampleRate == m_outputRequestRate && channels == m_outputRequestChannels && !m_sink->hasFailed())
        return true;
    closeOutput();
    alsa::AlsaPcmDevice::Request request;
    request.deviceName = m_deviceName;
    request.sampleRate = sampleRate;
    request.channels = channels;
    auto sink = alsa::AlsaPcmSink::open(request, m_renderer.get());
    if (!sink.ok()) {
        Q_EMIT outputFailed(sink.error().message);
        if (m_current)
            m_current->fail(sink.error());
        return false;
    }
    m_sink = std::move(*sink);
    m_outputRequestRate = sampleRate;
    m_outputRequestChannels = channels;
    const auto format = m_sink->format();
    m_renderer->configure(format.sampleRate, format.channels, m_sink->maxFramesPerRender());
    m_sink->setPaused(!m_playIntent);
    m_sink->start();
    m_pollTimer.start();
    return true;
}

void VeskMediaPlayer::closeOutput()
{
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    m_renderer->resetAll();
    m_pollTimer.stop();
    m_outputRequestRate = m_outputRequestChannels = 0;
    for (VeskPlayerItem* item : {m_current.data(), m_next.data()}) {
        if (item)
            item->m_latestTaken = false;
    }
}

void VeskMediaPlayer::updatePipeline()
{
    VeskPlayerItem* item = m_current;
    if (item && item->status() == VeskPlayerItem::Status::Failed)
        setPlayIntent(false); // a failed current item stops the player
    if (!item || item->status() != VeskPlayerItem::Status::ReadyToPlay) {
        updateTimeControl();
        return;
    }
    const int channels = std::min(item->sourceChannels(), VeskItemDecoder::kMaxOutputChannels);
    const bool currentStarted = item->m_latestTaken;
    if (!currentStarted && !ensureOutput(item->sourceSampleRate(), channels)) {
        setPlayIntent(false);
        updateTimeControl();
        return;
    }
    if (!m_sink) {
        updateTimeControl();
        return;
    }
    const auto format = m_sink->format();
    const auto& stream = item->latestStream();
    if (stream && (stream->sampleRate != format.sampleRate || stream->channels != format.channels)) {
        item->requestStream(format.sampleRate, format.channels, stream->startSeconds, true);
    } else if (auto taken = item->takeStream()) {
        item->renderState().endSinkFrame.store(-1);
        const double landed = taken->startSeconds;
        m_renderer->replaceCurrent(std::move(taken));
        if (m_seekPending) {
            m_seekPending = false;
            Q_EMIT seekCompleted(item, landed);
        }
    }

    // The next item's audio is queued only behind the current item's.
    // Never behind an item whose end was already reported.
    VeskPlayerItem* next = m_next;
    if (next && item->m_latestTaken && m_endReportedSerial != item->requestedSerial()
        && next->status() == VeskPlayerItem::Status::ReadyToPlay && matchesOutput(*next)) {
        const auto& nextStream = next->latestStream();
        if (nextStream && (nextStream->sampleRate != format.sampleRate || nextStream->channels != format.channels))
            next->requestStream(format.sampleRate, format.channels, 0, true);
        else if (auto taken = next->takeStream())
            m_renderer->replaceNext(std::move(taken));
    }
    m_sink->setPaused(!m_playIntent);
    updateTimeControl();
}

double VeskMediaPlayer::currentTime() const
{
    VeskPlayerItem* item = m_current;
    if (!item)
        return 0;
    const VeskItemRenderState& state = item->renderState();
    if (!m_sink || state.enteredSerial.load(std::memory_order_acquire) != item->requestedSerial())
        return item->m_streamSeconds;
    const auto start = state.readStart();
    int64_t played = m_sink->playedFrames();
    const int64_t end = state.endSinkFrame.load(std::memory_order_acquire);
    if (end >= 0)
        played = std::min(played, end);
    double seconds = start.seconds + double(std::max<int64_t>(0, played - start.sinkFrame)) / m_sink->format().sampleRate;
    if (item->durationSeconds() > 0)
        seconds = std::min(seconds, item->durationSeconds());
    return seconds;
}

int64_t VeskMediaPlayer::outputFramesWritten() const
{
    return m_sink ? m_sink->renderedFrames() : 0;
}

void VeskMediaPlayer::poll()
{
    m_renderer->collectRetired();
    if (m_sink && m_sink->hasFailed()) {
        const QString message = QStringLiteral("The output device “%1” stopped working.").arg(m_deviceName);
        closeOutput();
        setPlayIntent(false);
        Q_EMIT outputFailed(message);
    }
    handleEndOfCurrent();
    updateTimeControl();
}

void VeskMediaPlayer::handleEndOfCurrent()
{
    VeskPlayerItem* ended = m_current;
    if (!ended || !m_sink)
        return;
    // A run that stopped on a read error is reported as the item's failure.
    if (ended->latestStream() && ended->latestStream()->failed.load())
        return;
    const VeskItemRenderState& state = ended->renderState();
    const int64_t end = state.endSinkFrame.load(std::memory_order_acquire);
    if (end < 0 || m_sink->playedFrames() < end || state.enteredSerial.load() != ended->requestedSerial()
        || m_endReportedSerial == ended->requestedSerial())
        return;
    // Reported once per run of audio: a seek within the item starts a new one.
    m_endReportedSerial = ended->requestedSerial();
    VeskPlayerItem* next = m_next;
    if (next) {
        detach(ended);
        m_next = nullptr;
        m_current = next;
        m_endReportedSerial = 0;
        Q_EMIT currentItemChanged(next);
    } else {
        setPlayIntent(false);
    }
    Q_EMIT itemDidPlayToEnd(ended);
    updatePipeline();
}

void VeskMediaPlayer::updateTimeControl()
{
    TimeControlStatus status = TimeControlStatus::Paused;
    const int64_t rendered = m_sink ? m_sink->renderedFrames() : 0;
    if (m_playIntent) {
        VeskPlayerItem* item = m_current;
        const bool entered = item && item->status() == VeskPlayerItem::Status::ReadyToPlay && m_sink
            && item->renderState().enteredSerial.load() == item->requestedSerial();
        status = entered && !item->renderState().starved.load() ? TimeControlStatus::Playing
                                                                 : TimeControlStatus::WaitingToPlay;
        // Audio played and ran dry between two polls: report both, in order.
        if (entered && status == TimeControlStatus::WaitingToPlay && m_timeControl == status
            && rendered > m_lastRenderedFrames) {
            m_timeControl = TimeControlStatus::Playing;
            Q_EMIT timeControlStatusChanged(m_timeControl);
        }
    }
    m_lastRenderedFrames = rendered;
    if (status != m_timeControl) {
        m_timeControl = status;
        Q_EMIT timeControlStatusChanged(status);
    }
}

} // namespace vesk
