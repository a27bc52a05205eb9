#include "VeskMediaPlayer.h"

#include "VeskItemDecoder.h"
#include "VeskPlaybackRenderer.h"
#include "VeskRenderStream.h"

#include "platform/alsa/AlsaPcmSink.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesk {

namespace {
// What an output is opened with before any item tells its format.
constexpr int kDefaultOutputChannels = 2;
constexpr int kProbeSampleRate = 48000;

QString deviceOrDefault(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("default") : name;
}
} // namespace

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
    closeOutput(false);
}

void VeskMediaPlayer::setOutputDevice(const QString& name)
{
    const QString chosen = deviceOrDefault(name);
    const bool wasReleased = std::exchange(m_released, false);
    m_outputRefused = false;
    if (chosen == m_request.deviceName && !wasReleased)
        return;
    m_request.deviceName = chosen;
    if (!m_sink && !wasReleased)
        return;
    closeOutput();
    updatePipeline();
}

VeskStatus VeskMediaPlayer::openOutput(const OutputRequest& asked)
{
    m_request = asked;
    m_request.deviceName = deviceOrDefault(asked.deviceName);
    m_request.sampleRate = std::max(0, asked.sampleRate);
    m_released = false;
    m_outputRefused = false;
    if (outputMatchesRequest())
        return {};
    VeskPlayerItem* item = m_current;
    const bool known = item && item->status() == VeskPlayerItem::Status::ReadyToPlay;
    const int channels = known ? outputChannelsFor(*item)
        : m_request.channels > 0 ? std::min(m_request.channels, VeskItemDecoder::kMaxOutputChannels)
        : m_lastChannels > 0 ? m_lastChannels : kDefaultOutputChannels;
    const int rate = known ? outputRateFor(*item) : m_request.sampleRate;
    closeOutput();
    if (rate <= 0) {
        // No rate to open at until an item tells its own: the device is
        // only tried now.
        alsa::AlsaPcmDevice::Request probe;
        probe.deviceName = m_request.deviceName;
        probe.sampleRate = kProbeSampleRate;
        probe.channels = channels;
        auto opened = alsa::AlsaPcmDevice::open(probe);
        updateTimeControl();
        return opened.ok() ? VeskStatus{} : VeskStatus(opened.error());
    }
    VeskStatus opened = openSink(rate, channels);
    if (!opened.ok()) {
        updateTimeControl();
        return opened;
    }
    updatePipeline();
    return {};
}

void VeskMediaPlayer::releaseOutput()
{
    closeOutput();
    m_released = true;
    updateTimeControl();
}

int VeskMediaPlayer::outputRateFor(const VeskPlayerItem& item) const
{
    return m_request.sampleRate > 0 ? m_request.sampleRate : item.sourceSampleRate();
}

int VeskMediaPlayer::outputChannelsFor(const VeskPlayerItem& item) const
{
    const int channels = m_request.channels > 0 ? m_request.channels : item.sourceChannels();
    return std::clamp(channels, 1, VeskItemDecoder::kMaxOutputChannels);
}

bool VeskMediaPlayer::outputMatchesRequest() const
{
    if (!m_sink || m_sink->hasFailed())
        return false;
    const auto& open = m_sink->request();
    if (open.deviceName != m_request.deviceName || open.exactRate != m_request.exactRate)
        return false;
    VeskPlayerItem* item = m_current;
    if (item && item->status() == VeskPlayerItem::Status::ReadyToPlay)
        return m_outputRequestRate == outputRateFor(*item) && m_outputRequestChannels == outputChannelsFor(*item);
    return (m_request.sampleRate == 0 || m_outputRequestRate == m_request.sampleRate)
        && (m_request.channels == 0 || m_outputRequestChannels == m_request.channels);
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
    settleNextGoing();
    m_nextGoesIfTakenBack = false;
    dropWaitingNext();
    detach(m_current);
    // The next item's audio handed to the renderer may already have begun
    // right after the current item's end: it has rendered frames of its
    // own, and handing that run again would render it twice over.
    bool goesOnSounding = false;
    if (item && item == m_next) {
        m_next = nullptr;
        const bool waitedUnseen = m_renderer->replaceNext(nullptr);
        if (item->m_latestTaken && !waitedUnseen) {
            // Playing, it goes on as it began, after what the output holds
            // of the item before. Paused, what it rendered was never heard:
            // it starts again from its first frame.
            if (m_playIntent)
                goesOnSounding = true;
            else
                requestFromStart(*item);
        }
    } else {
        detach(item);
    }
    m_current = item;
    m_endReportedSerial = 0;
    if (!goesOnSounding) {
        // Another item in place of what plays (Next, a track chosen): what
        // the output holds and has not played yet is taken back, so that
        // the change is heard at once rather than after up to a fifth of a
        // second more of what was playing, which may be a track's end and
        // its own start again (a repeat's wrap). Held first, so that the
        // render thread starts nothing before the take-back. An output that
        // cannot give frames up plays what it holds.
        if (m_sink && m_playIntent && m_sink->renderedFrames() > m_sink->playedFrames()) {
            m_renderer->holdNextUntilTakenBack();
            m_sink->requestTakeBackAfter(m_sink->playedFrames(), true);
        }
        m_renderer->replaceCurrent(nullptr);
    }
    m_seekPending = false;
    m_queuedSeek.reset();
    if (item) {
        attach(item);
        if (!goesOnSounding)
            item->m_latestTaken = false;
    }
    Q_EMIT currentItemChanged(item);
    updatePipeline();
}

void VeskMediaPlayer::reclaimNext()
{
    VeskPlayerItem* next = m_next;
    const bool waitedUnseen = m_renderer->replaceNext(nullptr);
    if (!next || !next->m_latestTaken)
        return;
    // Untouched, it is handed again behind the current item's new audio;
    // begun, it starts again from its first frame.
    if (waitedUnseen)
        next->m_latestTaken = false;
    else
        requestFromStart(*next);
}

void VeskMediaPlayer::requestFromStart(VeskPlayerItem& item)
{
    const auto format = m_sink ? m_sink->format() : alsa::AlsaPcmSink::Format{};
    item.requestStream(format.sampleRate, format.channels, item.startTime(), true);
    item.renderState().endSinkFrame.store(-1);
}

void VeskMediaPlayer::setNextItemInTime(VeskPlayerItem* item)
{
    if (!item && m_next && m_next->m_latestTaken && !m_nextGoesIfTakenBack && renderedEndOfCurrent() >= 0
        && !m_renderer->isNextHeld()) {
        // Held first: the next stream cannot begin meanwhile, so one still
        // waiting unseen is dropped as ever, with nothing to take back.
        m_renderer->holdNextUntilTakenBack();
        if (!m_renderer->nextWaitsUnseen()) {
            dropWaitingNext();
            // What the output has begun of the next item after the end plays
            // on unless the output gives it up; it is let go of only then.
            m_nextGoesIfTakenBack = true;
            m_sink->requestTakeBackAfter(renderedEndOfCurrent());
            return;
        }
        m_renderer->releaseHold();
    }
    if (m_nextGoesIfTakenBack && !item)
        return;
    if (!item || !m_next || item == m_next || item == m_current || !m_next->m_latestTaken
        || renderedEndOfCurrent() < 0) {
        setNextItem(item);
        return;
    }
    if (item == m_waitingNext)
        return;
    dropWaitingNext();
    m_waitingNext = item;
    attach(item);
    item->m_latestTaken = false;
    updatePipeline();
}

void VeskMediaPlayer::settleNextGoing()
{
    if (!m_nextGoesIfTakenBack || m_renderer->isNextHeld())
        return;
    m_nextGoesIfTakenBack = false;
    // Paused meanwhile, the output gave up all it held unheard: nothing of
    // the next item is left to be heard either way.
    VeskPlayerItem* next = m_next;
    if (!next || (m_renderer->framesLastTakenBack() <= 0 && m_playIntent))
        return;
    // Its audio was taken back, its stream let go of by the renderer.
    detach(next);
    next->m_latestTaken = false;
    m_next = nullptr;
}

void VeskMediaPlayer::dropWaitingNext()
{
    if (VeskPlayerItem* waiting = std::exchange(m_waitingNext, nullptr))
        detach(waiting);
}

void VeskMediaPlayer::offerWaitingNext()
{
    VeskPlayerItem* waiting = m_waitingNext;
    if (!waiting)
        return;
    // Too late once the frames after the end can no longer be given up in
    // time (the end is reported then at the latest): what follows it there
    // stays.
    VeskPlayerItem* current = m_current;
    if (!m_sink || !current || m_endReportedSerial == current->requestedSerial() || isTooLateToSeekBeforeEnd()
        || waiting->status() == VeskPlayerItem::Status::Failed) {
        dropWaitingNext();
        return;
    }
    if (waiting->status() != VeskPlayerItem::Status::ReadyToPlay || !matchesOutput(*waiting))
        return;
    const auto format = m_sink->format();
    const auto& stream = waiting->latestStream();
    if (!stream)
        return;
    if (stream->sampleRate != format.sampleRate || stream->channels != format.channels) {
        waiting->requestStream(format.sampleRate, format.channels, waiting->startTime(), true);
        return;
    }
    // Its audio is at hand: it follows the end in place of what began there.
    dropWaitingNext();
    setNextItem(waiting);
}

void VeskMediaPlayer::setNextItem(VeskPlayerItem* item)
{
    settleNextGoing();
    m_nextGoesIfTakenBack = false;
    dropWaitingNext();
    if (item == m_next || (item && item == m_current))
        return;
    // After the current item has played to its end, what comes next is current.
    if (item && m_current && m_endReportedSerial == m_current->requestedSerial()) {
        replaceCurrentItem(item);
        return;
    }
    const bool waitedUnseen = m_renderer->replaceNext(nullptr);
    const bool begunAfterTheEnd = m_next && m_next->m_latestTaken && !waitedUnseen;
    if (m_next) {
        detach(m_next);
        // Begun already after the current item's end: it ends at the next
        // buffer rather than play on as if it were what comes next.
        if (m_next->m_latestTaken && !waitedUnseen && m_next->latestStream())
            m_next->latestStream()->frameLimit.store(0, std::memory_order_release);
        m_next->m_latestTaken = false;
    }
    m_next = item;
    if (item) {
        attach(item);
        item->m_latestTaken = false;
    }
    takeBackWhatFollowsTheEnd(begunAfterTheEnd);
    updatePipeline();
}

void VeskMediaPlayer::takeBackWhatFollowsTheEnd(bool nextHadBegun)
{
    // The output holds up to a fifth of a second beyond what is heard: when
    // the current item's end is among it, so may be the start of the item
    // that was next then. Only that is taken back; the current item's last
    // frames stay queued in the output, so the music does not stop, and
    // what follows now is rendered right after its last frame, from its
    // start. (Silence written after an end with nothing to follow is taken
    // back by the output itself once more comes.) An output that cannot go
    // back that far plays what it holds, as before.
    const int64_t end = renderedEndOfCurrent();
    if (nextHadBegun && end >= 0) {
        m_renderer->holdNextUntilTakenBack();
        m_sink->requestTakeBackAfter(end);
    }
}

int64_t VeskMediaPlayer::renderedEndOfCurrent() const
{
    VeskPlayerItem* current = m_current;
    if (!m_sink || !m_playIntent || !current || !current->m_latestTaken
        || m_endReportedSerial == current->requestedSerial())
        return -1;
    const VeskItemRenderState& state = current->renderState();
    if (state.enteredSerial.load(std::memory_order_acquire) != current->requestedSerial())
        return -1;
    return state.endSinkFrame.load(std::memory_order_acquire);
}

bool VeskMediaPlayer::isTooLateToJoin() const
{
    VeskPlayerItem* current = m_current;
    if (!m_sink || !current)
        return false;
    const VeskItemRenderState& state = current->renderState();
    if (state.enteredSerial.load(std::memory_order_acquire) != current->requestedSerial())
        return false;
    // Silence is written after the end and about to be heard (or heard).
    const int64_t end = state.endSinkFrame.load(std::memory_order_acquire);
    const int64_t margin = int64_t(m_sink->format().sampleRate) * kJoinMarginMs / 1000;
    return end >= 0 && m_sink->silenceAfter() == end && m_sink->playedFrames() >= end - margin;
}

bool VeskMediaPlayer::isTooLateToSeekBeforeEnd() const
{
    const int64_t end = renderedEndOfCurrent();
    if (end < 0)
        return false;
    const int64_t margin = int64_t(m_sink->format().sampleRate) * kSeekMarginMs / 1000;
    return m_sink->playedFrames() >= end - margin;
}

void VeskMediaPlayer::setCurrentItemEndTime(double seconds)
{
    VeskPlayerItem* current = m_current;
    if (!current)
        return;
    // Held before the end is looked at and moved, so that the render thread
    // neither reaches the old end meanwhile and begins what follows, nor
    // ends the item where it has got to rather than wait for the take-back.
    const bool held = !m_renderer->isNextHeld();
    if (held)
        m_renderer->holdNextUntilTakenBack();
    int64_t cut = -1;
    if (m_sink && m_playIntent && current->m_latestTaken && m_endReportedSerial != current->requestedSerial()
        && std::isfinite(seconds) && seconds >= 0) {
        const VeskItemRenderState& state = current->renderState();
        if (state.enteredSerial.load(std::memory_order_acquire) == current->requestedSerial()
            && state.endSinkFrame.load(std::memory_order_acquire) < 0) {
            const VeskItemRenderState::Start start = state.readStart();
            const int64_t at = start.sinkFrame + std::llround((seconds - start.seconds) * m_sink->format().sampleRate);
            if (start.sinkFrame >= 0 && at > start.sinkFrame && at < m_sink->renderedFrames())
                cut = at;
        }
    }
    current->setEndTime(seconds);
    if (cut >= 0)
        m_sink->requestTakeBackAfter(cut, true);
    else if (held)
        m_renderer->releaseHold();
}

bool VeskMediaPlayer::isTakingBack() const
{
    return m_renderer->isNextHeld();
}

void VeskMediaPlayer::play()
{
    m_outputRefused = false;
    setPlayIntent(true);
    updatePipeline();
    // What the pause took back is rendered again as soon as it can be; the
    // renderer waits for it meanwhile. Not from inside this call: an item
    // whose end was heard just before the pause is reported ended first,
    // and the owner's answer to that must not run inside its own play().
    if (m_renderer->hasUnansweredTakeBack()) {
        QMetaObject::invokeMethod(this, [this] { renderTakenBackAgain(); }, Qt::QueuedConnection);
    }
}

void VeskMediaPlayer::pause()
{
    setPlayIntent(false);
    if (m_sink)
        m_sink->setPaused(true);
    updateTimeControl();
}

void VeskMediaPlayer::renderTakenBackAgain()
{
    if (!m_sink || !m_renderer->hasUnansweredTakeBack())
        return;
    const uint64_t takeBacks = m_renderer->takeBacks();
    // An end heard before the pause has ended its item: what follows it is
    // the item to go on with.
    handleEndOfCurrent();
    if (!m_sink || !m_renderer->hasUnansweredTakeBack())
        return;
    VeskPlayerItem* current = m_current;
    const auto format = m_sink->format();
    if (current && current->m_latestTaken && m_endReportedSerial != current->requestedSerial()
        && current->renderState().enteredSerial.load(std::memory_order_acquire) == current->requestedSerial()) {
        if (current->isSeekable()) {
            // From the last frame heard, exactly.
            current->requestStream(format.sampleRate, format.channels, currentTime(), true);
            m_renderer->replaceCurrent(nullptr);
        } else {
            // A live stream cannot be asked again: the renderer renders what
            // it kept of the frames taken back once more, and goes on where
            // decoding is. An end it had reached among them (its stream let
            // go of already) is where it ends now.
            VeskItemRenderState& state = current->renderState();
            if (state.endSinkFrame.load() > m_sink->playedFrames())
                state.endSinkFrame.store(m_sink->playedFrames());
        }
    }
    // The next item's audio may have begun after the current one's end among
    // the frames taken back.
    reclaimNext();
    m_renderer->answerTakeBacks(takeBacks);
    // The position heard once the pause reached the output.
    if (m_current && !m_playIntent)
        Q_EMIT periodicTime(currentTime());
    updatePipeline();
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

void VeskMediaPlayer::fadeIn(int steps, double stepSeconds)
{
    m_renderer->fadeIn(steps, stepSeconds);
}

void VeskMediaPlayer::endFade()
{
    m_renderer->endFade();
}

void VeskMediaPlayer::setPeriodicTimeInterval(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    m_periodicTimer.setInterval(std::max(1, int(std::lround(seconds * 1000))));
}

void VeskMediaPlayer::seek(double seconds, bool exact, bool whatFollowsMayPlayOut)
{
    if (!m_current || !std::isfinite(seconds) || seconds < 0)
        return;
    // Until the item is open the latest seek waits; it is made once it is ready.
    if (m_current->status() == VeskPlayerItem::Status::Unknown) {
        m_queuedSeek = QueuedSeek{seconds, exact};
        return;
    }
    if (m_current->status() != VeskPlayerItem::Status::ReadyToPlay || !m_current->isSeekable())
        return;
    const double duration = m_current->durationSeconds();
    if (duration > 0)
        seconds = std::min(seconds, duration);
    const auto sinkFormat = m_sink ? m_sink->format() : alsa::AlsaPcmSink::Format{};
    const bool handedToRenderer = m_current->m_latestTaken;
    // The output may hold the item's end already, and after it the start of
    // the next item or silence: that is taken back, so that the new position
    // follows the last frame of the old one's run with nothing between. Held
    // before the end is looked at, so that the render thread does not begin
    // the next item meanwhile.
    const bool held = handedToRenderer && !m_renderer->isNextHeld();
    if (held)
        m_renderer->holdNextUntilTakenBack();
    const int64_t end = whatFollowsMayPlayOut && isTooLateToSeekBeforeEnd() ? -1 : renderedEndOfCurrent();
    m_current->requestStream(sinkFormat.sampleRate, sinkFormat.channels, seconds, exact);
    // Nothing more of the old position is played while the new one decodes,
    // nor of the next item, which may have begun after the old position's
    // end: it follows the new position's.
    if (handedToRenderer) {
        m_renderer->replaceCurrent(nullptr);
        reclaimNext();
    }
    if (end >= 0)
        m_sink->requestTakeBackAfter(end);
    else if (held)
        m_renderer->releaseHold();
    m_seekPending = true;
    updateTimeControl();
}

bool VeskMediaPlayer::matchesOutput(const VeskPlayerItem& item) const
{
    return m_sink && outputRateFor(item) == m_outputRequestRate && outputChannelsFor(item) == m_outputRequestChannels;
}

VeskStatus VeskMediaPlayer::openSink(int sampleRate, int channels)
{
    alsa::AlsaPcmDevice::Request request;
    request.deviceName = m_request.deviceName;
    request.sampleRate = sampleRate;
    request.channels = channels;
    request.exactRate = m_request.exactRate;
    auto sink = alsa::AlsaPcmSink::open(request, m_renderer.get());
    if (!sink.ok())
        return sink.error();
    m_sink = std::move(*sink);
    m_outputRequestRate = sampleRate;
    m_outputRequestChannels = channels;
    m_lastChannels = channels;
    const auto format = m_sink->format();
    m_renderer->configure(format.sampleRate, format.channels, m_sink->maxFramesPerRender(), m_sink->maxFramesHeld());
    m_sink->setPaused(!m_playIntent);
    m_sink->start();
    m_pollTimer.start();
    return {};
}

bool VeskMediaPlayer::ensureOutput(int sampleRate, int channels)
{
    if (m_sink && sampleRate == m_outputRequestRate && channels == m_outputRequestChannels && !m_sink->hasFailed())
        return true;
    if (m_outputRefused)
        return false;
    closeOutput();
    VeskStatus opened = openSink(sampleRate, channels);
    if (!opened.ok()) {
        // The item is as good as it was: it stays ready, where it is, for
        // the next play to try the output again.
        m_outputRefused = true;
        Q_EMIT outputFailed(opened.error().message);
        return false;
    }
    return true;
}

void VeskMediaPlayer::closeOutput(bool keepItemsGoing)
{
    // Audio the output was given is asked for again, so it plays on when an
    // output opens again: the current item's from what is heard now, the
    // next item's from its start. An item that has ended stays ended.
    VeskPlayerItem* current = m_current;
    VeskPlayerItem* next = m_next;
    const bool restartCurrent = keepItemsGoing && m_sink && current && current->m_latestTaken
        && m_endReportedSerial != current->requestedSerial();
    const bool restartNext = keepItemsGoing && m_sink && next && next->m_latestTaken;
    const double position = restartCurrent ? currentTime() : 0;
    const auto format = m_sink ? m_sink->format() : alsa::AlsaPcmSink::Format{};
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    m_renderer->resetAll();
    m_nextGoesIfTakenBack = false;
    m_pollTimer.stop();
    m_outputRequestRate = m_outputRequestChannels = 0;
    for (VeskPlayerItem* item : {current, next}) {
        if (item)
            item->m_latestTaken = false;
    }
    if (restartCurrent)
        current->requestStream(format.sampleRate, format.channels, position, true);
    if (restartNext)
        next->requestStream(format.sampleRate, format.channels, next->startTime(), true);
}

void VeskMediaPlayer::updatePipeline()
{
    VeskPlayerItem* item = m_current;
    if (item && item->status() == VeskPlayerItem::Status::Failed)
        setPlayIntent(false); // a failed current item stops the player
    if (!item || item->status() != VeskPlayerItem::Status::ReadyToPlay || m_released) {
        updateTimeControl();
        return;
    }
    const int channels = outputChannelsFor(*item);
    const bool currentStarted = item->m_latestTaken;
    if (!currentStarted && !ensureOutput(outputRateFor(*item), channels)) {
        setPlayIntent(false);
        updateTimeControl();
        return;
    }
    if (!m_sink) {
        updateTimeControl();
        return;
    }
    if (m_queuedSeek) {
        const QueuedSeek queued = *std::exchange(m_queuedSeek, std::nullopt);
        seek(queued.seconds, queued.exact);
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

    // The next item's audio is queued only behind the current item's, and
    // only while it can join it: never behind an end heard (or reported)
    // already, where it would follow the silence heard there.
    VeskPlayerItem* next = m_next;
    if (next && item->m_latestTaken && m_endReportedSerial != item->requestedSerial()
        && next->status() == VeskPlayerItem::Status::ReadyToPlay && matchesOutput(*next)
        && (next->m_latestTaken || !isTooLateToJoin())) {
        const auto& nextStream = next->latestStream();
        if (nextStream && (nextStream->sampleRate != format.sampleRate || nextStream->channels != format.channels))
            next->requestStream(format.sampleRate, format.channels, next->startTime(), true);
        else if (auto taken = next->takeStream())
            m_renderer->replaceNext(std::move(taken));
    }
    offerWaitingNext();
    if (!m_sink)
        return;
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

bool VeskMediaPlayer::hasRenderedCurrentItemEnd() const
{
    VeskPlayerItem* item = m_current;
    if (!item || !m_sink)
        return false;
    const VeskItemRenderState& state = item->renderState();
    return state.enteredSerial.load(std::memory_order_acquire) == item->requestedSerial()
        && state.endSinkFrame.load(std::memory_order_acquire) >= 0;
}

int64_t VeskMediaPlayer::outputFramesWritten() const
{
    return m_sink ? m_sink->renderedFrames() : 0;
}

int64_t VeskMediaPlayer::outputFramesPlayed() const
{
    return m_sink ? m_sink->playedFrames() : 0;
}

int VeskMediaPlayer::outputSampleRate() const
{
    return m_sink ? m_sink->format().sampleRate : 0;
}

void VeskMediaPlayer::setOutputTap(std::shared_ptr<VeskAudioTap> tap)
{
    m_renderer->replaceOutputTap(std::move(tap));
}

void VeskMediaPlayer::poll()
{
    m_renderer->collectRetired();
    if (m_sink && m_sink->hasFailed()) {
        const QString message = QStringLiteral("The output device “%1” stopped working.").arg(m_sink->request().deviceName);
        closeOutput();
        setPlayIntent(false);
        m_outputRefused = true;
        Q_EMIT outputFailed(message);
    }
    settleNextGoing();
    handleEndOfCurrent();
    renderTakenBackAgain();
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
    // The run first, then its end: a run is entered with no end, so an end
    // read after it is that run's.
    const VeskItemRenderState& state = ended->renderState();
    if (state.enteredSerial.load(std::memory_order_acquire) != ended->requestedSerial()
        || m_endReportedSerial == ended->requestedSerial())
        return;
    const int64_t end = state.endSinkFrame.load(std::memory_order_acquire);
    if (end < 0 || m_sink->playedFrames() < end)
        return;
    // Reported once per run of audio: a seek within the item starts a new one.
    m_endReportedSerial = ended->requestedSerial();
    // What was begun after the end and not given up by now was heard: it
    // follows the end.
    settleNextGoing();
    m_nextGoesIfTakenBack = false;
    dropWaitingNext();
    // What followed the end is what the output was given in time: a next
    // item that could have joined it, but whose audio was not handed on
    // before the silence after the end was heard, did not follow it, and
    // waits as next. One of another format follows after a reopen, as ever.
    VeskPlayerItem* next = m_next;
    bool cameTooLate = next && !next->m_latestTaken && next->status() == VeskPlayerItem::Status::ReadyToPlay
        && matchesOutput(*next) && isTooLateToJoin();
    // Handed in time as it seemed here, but the output was heard going
    // silent after the end before it could join it: it was never begun, and
    // is handed again once it is asked to play.
    if (next && next->m_latestTaken && m_renderer->lostTheJoin()) {
        reclaimNext();
        cameTooLate = true;
    }
    if (next && !cameTooLate) {
        // Its audio may still wait in the renderer's next slot (handed after
        // the ended item's last buffer, not yet started): make it the current
        // stream there too, or the setNextItem that follows would drop it and
        // the item would never play nor end.
        if (next->m_latestTaken)
            m_renderer->promoteNext();
        detach(ended);
        m_next = nullptr;
        m_current = next;
        m_queuedSeek.reset();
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

#include "moc_VeskMediaPlayer.cpp"
