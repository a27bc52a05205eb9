/*
 * Plays a list of local files as one queue with a single timeline, and publishes its position,
 * status and signal path. A load probes the files on a pool thread, then returns to the engine's
 * thread to open the output in the first file's format and schedule the first items. A short
 * window of items is kept ahead of playback; an item that ends or fails is dropped and the window
 * refilled. Separate generation counts for loads and schedules let late results be recognised and
 * ignored. While telemetry is on, a timer moves the position and meters during playback.
 */
#include "VeskStudioAudioEngine.h"

#include "VeskStudioOutputStage.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"
#include "platform/lv2/Lv2Effect.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace vesk {

VeskStudioAudioEngine::VeskStudioAudioEngine(const QString& outputDevice, QObject* parent)
    : VeskStudioAudioEngine(outputDevice, VeskStudioSlotStateFile::defaultPath().value_or(QString()), parent)
{
}

VeskStudioAudioEngine::VeskStudioAudioEngine(const QString& outputDevice, const QString& slotStatePath, QObject* parent)
    : QObject(parent)
    , m_outputDevice(outputDevice.isEmpty() ? QStringLiteral("default") : outputDevice)
    , m_meters(std::make_shared<VeskSignalMeterExchange>())
    , m_outputStage(std::make_shared<VeskStudioOutputStage>(m_meters))
{
    m_effectSlots = std::make_unique<VeskStudioEffectSlots>(m_outputStage, slotStatePath,
        VeskStudioEffectSlots::Hooks{
            [this](const QString& message) { setStatusMessage(message); }, [this] { refreshSignalPath(); }});
    m_player.setOutputDevice(m_outputDevice);
    m_player.setOutputTap(m_outputStage);
    connect(&m_player, &VeskMediaPlayer::itemDidPlayToEnd, this, &VeskStudioAudioEngine::handleItemEnded);
    // Only the playing flag changes here; the update timer notices it on its next tick and stops
    // itself.
    connect(&m_player, &VeskMediaPlayer::outputFailed, this, [this](const QString& message) {
        setPlaying(false);
        setStatusMessage(QStringLiteral("Audio engine failed: ") + message);
    });
    m_updateTimer.setInterval(kUpdateIntervalMilliseconds);
    connect(&m_updateTimer, &QTimer::timeout, this, [this] {
        if (m_didShutdown || !m_telemetryEnabled || !m_isPlaying) {
            m_updateTimer.stop();
            return;
        }
        refreshMeters();
    });
    // Started last, because the refresh hook reads m_effectSlots through withPathFields() and so
    // needs the pointer already assigned.
    m_effectSlots->start();
}

VeskStudioAudioEngine::~VeskStudioAudioEngine()
{
    if (m_probeStop)
        m_probeStop->request_stop();
    // The slots go first, while the members their hooks reach still exist.
    m_effectSlots.reset();
    // The player lets go of both items before they are deleted, since it is itself destroyed only
    // after this body.
    m_player.replaceCurrentItem(nullptr);
    m_player.setNextItem(nullptr);
    for (const ScheduledFile& scheduled : m_window)
        delete scheduled.item;
}

// ---- Queue load ------------------------------------------------------------

void VeskStudioAudioEngine::loadQueue(const QStringList& paths, bool startPlayback)
{
    // A load requested after shutdown still reports its end, so a caller waiting for the signal is
    // not left hanging.
    if (m_didShutdown) {
        Q_EMIT queueLoadFinished();
        return;
    }
    if (m_probeStop)
        m_probeStop->request_stop();
    // The worker carries this number with its result, and applyProbe() drops the result if a newer
    // load has raised the count meanwhile.
    const uint64_t generation = ++m_loadGeneration;
    // The window holds indexes into the queue paths, so it is emptied before the paths are. With
    // no paths, play() and seek() do nothing until the probe is applied.
    invalidateSchedule();
    m_updateTimer.stop();
    setPlaying(false);
    setProgress(0);
    setCurrentQueueIndex(0);
    m_meters->zero();
    setQueuePaths({});
    m_queuedEndTimes.clear();
    setDuration(0);
    m_currentFormat.reset();
    refreshSignalPath();

    // The worker shares ownership, so m_probeStop can be replaced or reset while the old probe is
    // still running.
    auto stop = std::make_shared<std::stop_source>();
    m_probeStop = stop;
    QPointer<VeskStudioAudioEngine> self(this);
    QThreadPool::globalInstance()->start([self, stop, paths, generation, startPlayback] {
        auto result = VeskStudioQueueProbe::probe(paths, stop->get_token());
        // The queued call brings the result back to the engine's thread, where the queue state is
        // changed.
        QMetaObject::invokeMethod(self, [self, generation, startPlayback, result = std::move(result)]() mutable {
            if (self)
                self->applyProbe(generation, std::move(result), startPlayback);
        }, Qt::QueuedConnection);
    });
}

void VeskStudioAudioEngine::applyProbe(uint64_t generation, VeskResult<VeskStudioQueueProbeResult> result,
    bool startPlayback)
{
    if (generation != m_loadGeneration || m_didShutdown)
        return; // a newer load (or shutdown) finishes instead
    m_probeStop.reset();
    // A cancelled load only reports itself, as loadQueue() has already emptied the queue. Other
    // failures can come after the new paths were published, so those are taken back.
    const auto fail = [this](const VeskError& error) {
        invalidateSchedule();
        if (error.isCancelled()) {
            setStatusMessage(QStringLiteral("PCM queue loading cancelled"));
        } else {
            setQueuePaths({});
            m_queuedEndTimes.clear();
            setDuration(0);
            m_currentFormat.reset();
            refreshSignalPath();
            setStatusMessage(QStringLiteral("PCM queue failed: ") + error.message);
        }
        Q_EMIT queueLoadFinished();
    };
    if (!result)
        return fail(result.error());

    // Opened only to learn the output format. first() requires that a successful probe holds at
    // least one path.
    auto first = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(result->paths.first()));
    if (!first)
        return fail(first.error());
    const auto& source = (*first)->source();
    Format format;
    format.sampleRate = source.sampleRate;
    format.channels = std::min(source.channels, kMaximumOutputChannels);
    format.bitsPerSample = source.bitsPerSample;
    // The source reference points into the decoder, so the format is copied out before the decoder
    // is released.
    first->reset();

    setQueuePaths(result->paths);
    m_queuedEndTimes = result->endTimes;
    setDuration(result->totalDuration);
    m_currentFormat = format;

    // The output runs in the first file's format for the whole queue.
    VeskMediaPlayer::OutputRequest request;
    request.deviceName = m_outputDevice;
    request.sampleRate = format.sampleRate;
    request.channels = format.channels;
    if (VeskStatus opened = m_player.openOutput(request); !opened)
        setStatusMessage(QStringLiteral("Audio engine failed: ") + opened.error().message);
    // Effects are made again for the queue's format.
    m_effectSlots->setFormat(format.sampleRate, format.channels);
    refreshSignalPath();

    // Scheduling reads the queue paths, so it has to follow their assignment above.
    scheduleQueue(0, 0);
    if (!m_scheduleArmed) {
        VeskError error;
        error.domain = VeskError::Domain::Media;
        error.message = VeskStudioQueueProbe::noPlayableFileMessage();
        return fail(error);
    }
    // A queue shorter than the window shows its own length twice, such as 1/1 for a single file.
    const qsizetype count = m_queuePaths.size();
    QString status = QStringLiteral("Rolling prebuffer ready • %1/%2 file window")
                         .arg(std::min<qsizetype>(count, kWindowFiles))
                         .arg(count);
    if (result->skippedCount > 0)
        status += QStringLiteral(" • %1 unreadable skipped").arg(result->skippedCount);
    setStatusMessage(status);
    if (startPlayback)
        play();
    Q_EMIT queueLoadFinished();
}

// ---- Scheduling --------------------------------------------------------------

void VeskStudioAudioEngine::invalidateSchedule()
{
    // Raised before the player is touched, so status signals from the old items, even ones caused
    // by the calls below, are ignored by handleItemStatus().
    ++m_scheduleGeneration;
    m_player.replaceCurrentItem(nullptr);
    m_player.setNextItem(nullptr);
    for (const ScheduledFile& scheduled : m_window)
        scheduled.item->deleteLater();
    m_window.clear();
    m_nextIndexToSchedule = 0;
    m_scheduleArmed = false;
}

// Replaces the window with one that starts at the given file. An index outside the queue only
// disarms the schedule and leaves the current window in place; a negative or non-finite offset
// counts as 0.
void VeskStudioAudioEngine::scheduleQueue(qint64 index, double offset)
{
    if (index < 0 || index >= m_queuePaths.size()) {
        m_scheduleArmed = false;
        return;
    }
    invalidateSchedule();
    // Set after invalidateSchedule(), which resets it to 0.
    m_nextIndexToSchedule = index;
    fillSchedule(std::isfinite(offset) && offset > 0 ? offset : 0);
    m_scheduleArmed = !m_window.empty();
}

// Tops the window up with the files that follow and hands the front of it to the player. With
// indexes 3 and 4 left of a five-file queue, dropping 3 adds nothing and makes 4 current; dropping
// 4 then leaves the window empty, which finishes the queue.
void VeskStudioAudioEngine::fillSchedule(double firstOffset)
{
    bool first = m_window.empty();
    while (int(m_window.size()) < kWindowFiles && m_nextIndexToSchedule < m_queuePaths.size()) {
        const qint64 index = m_nextIndexToSchedule++;
        auto* item = new VeskPlayerItem(QUrl::fromLocalFile(m_queuePaths[index]), this);
        // Only the first item of a fresh window starts part-way in; files added behind it play
        // from their beginning.
        if (first && firstOffset > 0)
            item->setStartTime(firstOffset);
        first = false;
        // Captured by value, so an item's late signal still carries the schedule it was made for.
        const uint64_t generation = m_scheduleGeneration;
        connect(item, &VeskPlayerItem::statusChanged, this, [this, generation, item] {
            handleItemStatus(generation, item);
        });
        m_window.push_back({index, item});
    }
    // Runs before the empty check, so the player has let go of the last item by the time the queue
    // finishes.
    syncPlayer();
    m_scheduleArmed = !m_window.empty();
    if (m_window.empty() && m_nextIndexToSchedule >= m_queuePaths.size() && !m_queuePaths.isEmpty())
        finishQueue();
}

void VeskStudioAudioEngine::syncPlayer()
{
    VeskPlayerItem* current = m_window.empty() ? nullptr : m_window[0].item;
    VeskPlayerItem* next = m_window.size() > 1 ? m_window[1].item : nullptr;
    // If the player has already moved on to the next item by itself, it matches the front of the
    // window and is left undisturbed.
    if (m_player.currentItem() != current)
        m_player.replaceCurrentItem(current);
    m_player.setNextItem(next);
}

// Can run inside the item's own status signal, so the item is deleted later rather than at once.
// Callers must follow with fillSchedule(), which moves the player off the item before the event
// loop deletes it.
void VeskStudioAudioEngine::dropScheduled(size_t position)
{
    VeskPlayerItem* item = m_window[position].item;
    m_window.erase(m_window.begin() + qsizetype(position));
    item->deleteLater();
}

void VeskStudioAudioEngine::handleItemStatus(uint64_t generation, VeskPlayerItem* item)
{
    if (generation != m_scheduleGeneration || m_didShutdown || item->status() != VeskPlayerItem::Status::Failed)
        return;
    const auto found = std::find_if(m_window.begin(), m_window.end(),
        [item](const ScheduledFile& scheduled) { return scheduled.item == item; });
    if (found == m_window.end())
        return;
    // The file changed since the probe: the next one plays in its place.
    setStatusMessage(QStringLiteral("Skipped %1: %2")
                         .arg(QFileInfo(m_queuePaths[found->index]).fileName(), item->error().message));
    // Taken before the drop, because erasing from the window invalidates the iterator.
    const bool wasCurrent = found == m_window.begin();
    dropScheduled(size_t(found - m_window.begin()));
    fillSchedule(0);
    // A failed file further back leaves the position alone. If the window is now empty,
    // fillSchedule() has already finished the queue.
    if (wasCurrent && !m_window.empty()) {
        setCurrentQueueIndex(m_window[0].index);
        if (m_isPlaying)
            m_player.play();
    }
}

void VeskStudioAudioEngine::handleItemEnded(VeskPlayerItem* item)
{
    // Only the end of the window's front item moves the queue on; a late signal from an item
    // already dropped is ignored.
    if (m_didShutdown || m_window.empty() || m_window[0].item != item)
        return;
    const qint64 index = m_window[0].index;
    dropScheduled(0);
    fillSchedule(0);
    // The file that plays now, which is not the next index when that file
    // was skipped.
    setCurrentQueueIndex(m_window.empty() ? std::min<qint64>(index + 1, std::max<qint64>(0, m_queuePaths.size() - 1))
                                          : m_window[0].index);
    // Without a next item in time the player stops at the end; go on.
    if (m_isPlaying && !m_window.empty())
        m_player.play();
}

void VeskStudioAudioEngine::finishQueue()
{
    m_scheduleArmed = false;
    setPlaying(false);
    // With the position at the end and the schedule disarmed, the next play() starts again from
    // the first file.
    setProgress(m_duration);
    m_updateTimer.stop();
    m_meters->zero();
    clearSignalMeters();
    setStatusMessage(QStringLiteral("Studio queue finished"));
}

// A file starts where the one before it ends: with end times 180 and 400, index 1 starts at 180
// and index 0 at 0.
double VeskStudioAudioEngine::startTimeOf(qint64 index) const
{
    return index > 0 && index <= qint64(m_queuedEndTimes.size()) ? m_queuedEndTimes[size_t(index - 1)] : 0;
}

// Maps a queue time to a file and an offset within it; the end times must be in ascending order.
// With end times 180 and 400 and a duration of 400, 200 gives file 1 at 20, and 180 gives file 1
// at 0 because a boundary belongs to the later file. 400 lies past the last end, so the index is
// held at 1 with offset 220.
std::pair<qint64, double> VeskStudioAudioEngine::queuePosition(double seconds) const
{
    if (m_queuedEndTimes.empty())
        return {0, 0};
    const double t = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const double c = std::min(m_duration > 0 ? m_duration : 0, t);
    const auto found = std::upper_bound(m_queuedEndTimes.begin(), m_queuedEndTimes.end(), c);
    const qint64 index = std::min<qint64>(found - m_queuedEndTimes.begin(), qint64(m_queuedEndTimes.size()) - 1);
    return {index, std::max(0.0, c - startTimeOf(index))};
}

// ---- Transport -------------------------------------------------------------

void VeskStudioAudioEngine::play()
{
    if (m_queuePaths.isEmpty() || m_didShutdown)
        return;
    // Resuming after a pause skips this, as the window is still armed. After a finished queue or a
    // seek to the end, playback starts over.
    if (!m_scheduleArmed || m_progress >= m_duration) {
        setProgress(0);
        setCurrentQueueIndex(0);
        scheduleQueue(0, 0);
    }
    if (!m_scheduleArmed)
        return;
    m_player.play();
    setPlaying(true);
    // Hides levels measured before this start, so the first refresh does not show old ones.
    m_meters->zero();
    if (m_telemetryEnabled) {
        refreshMeters();
        restartUpdateLoop();
    }
    setStatusMessage(QStringLiteral("Studio playback active"));
}

void VeskStudioAudioEngine::pause()
{
    if (!m_isPlaying)
        return;
    // Must come before the playing flag is cleared, since the clock is read only while playing.
    updateProgressFromClock();
    m_player.pause();
    setPlaying(false);
    m_updateTimer.stop();
    m_meters->zero();
    clearSignalMeters();
}

void VeskStudioAudioEngine::stop()
{
    invalidateSchedule();
    m_player.pause();
    setPlaying(false);
    setProgress(0);
    setCurrentQueueIndex(0);
    m_updateTimer.stop();
    m_meters->zero();
    clearSignalMeters();
    // Arms the first file again at once, so the next play() finds a window ready.
    if (!m_queuePaths.isEmpty())
        scheduleQueue(0, 0);
}

void VeskStudioAudioEngine::seek(double seconds)
{
    if (m_queuePaths.isEmpty() || m_didShutdown)
        return;
    const double t = std::min(m_duration, std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
    const bool wasPlaying = m_isPlaying;
    invalidateSchedule();
    m_updateTimer.stop();
    // Nothing is scheduled at the very end, so a later play() begins the queue again.
    if (t >= m_duration) {
        m_player.pause();
        setProgress(m_duration);
        setCurrentQueueIndex(m_queuePaths.size() - 1);
        setPlaying(false);
        setStatusMessage(QStringLiteral("Studio playback complete"));
        return;
    }
    const auto [index, offset] = queuePosition(t);
    scheduleQueue(index, offset);
    // Set before play(), which would restart the queue if it still found the old position at the
    // end.
    setProgress(t);
    setCurrentQueueIndex(index);
    if (m_scheduleArmed) {
        if (wasPlaying)
            play();
        return;
    }
    m_player.pause();
    setPlaying(false);
    setStatusMessage(QStringLiteral("Studio seek could not arm playback"));
}

// The position is counted from the file that is playing: the start of its
// place in the queue plus what of it has been heard. A file skipped on the
// way therefore never shifts the position into its own time.
void VeskStudioAudioEngine::updateProgressFromClock()
{
    if (!m_isPlaying || m_window.empty())
        return;
    VeskPlayerItem* current = m_player.currentItem();
    // Looked up by item, because the player may already be on its next item while the ended one is
    // still at the front of the window.
    const auto found = std::find_if(m_window.begin(), m_window.end(),
        [current](const ScheduledFile& scheduled) { return scheduled.item == current; });
    if (found == m_window.end())
        return;
    const double position = startTimeOf(found->index) + m_player.currentTime();
    setProgress(std::clamp(position, 0.0, m_duration));
    setCurrentQueueIndex(queuePosition(m_progress).first);
}

// ---- Meters and the signal path ---------------------------------------------

void VeskStudioAudioEngine::refreshMeters()
{
    updateProgressFromClock();
    if (!m_telemetryEnabled)
        return;
    const VeskSignalMeterValues values = m_meters->read(m_outputStage->hasPostEffectsStage());
    // Starts from the published snapshot and replaces the levels, so one comparison and at most
    // one signal cover levels and path together.
    VeskSignalPathSnapshot snapshot = m_signalPath;
    snapshot.inputLeft = values.inputLeft;
    snapshot.inputRight = values.inputRight;
    snapshot.postEffectsLeft = values.postLeft;
    snapshot.postEffectsRight = values.postRight;
    snapshot.outputLeft = values.outputLeft;
    snapshot.outputRight = values.outputRight;
    publishSignalPath(withPathFields(snapshot));
}

void VeskStudioAudioEngine::clearSignalMeters()
{
    VeskSignalPathSnapshot snapshot = m_signalPath;
    snapshot.inputLeft = snapshot.inputRight = {};
    snapshot.postEffectsLeft = snapshot.postEffectsRight = {};
    snapshot.outputLeft = snapshot.outputRight = {};
    publishSignalPath(withPathFields(snapshot));
}

VeskSignalPathSnapshot VeskStudioAudioEngine::withPathFields(VeskSignalPathSnapshot snapshot) const
{
    snapshot.sampleRate = m_currentFormat ? m_currentFormat->sampleRate : 0;
    snapshot.channelCount = m_currentFormat ? m_currentFormat->channels : 0;
    // A 16-bit source shows 16 and other depths show 32, so a 24-bit file shows 32; without a
    // format it is 0.
    snapshot.bitDepth = !m_currentFormat ? 0 : m_currentFormat->bitsPerSample == 16 ? 16 : 32;
    snapshot.audioUnitsActive = m_effectSlots->activeCount();
    // The half-hertz margin keeps rates that differ only by rounding from counting as a
    // conversion: 44,100 against 44,100.4 is inactive, against 48,000 active. A target of 0 is
    // never active.
    snapshot.srcActive = snapshot.sampleRate > 0 && m_srcConfiguration.targetSampleRate > 0
        && std::fabs(snapshot.sampleRate - m_srcConfiguration.targetSampleRate) > 0.5;
    snapshot.directPath = snapshot.audioUnitsActive == 0 && m_directPCMRequested && !snapshot.srcActive;
    return snapshot;
}

void VeskStudioAudioEngine::publishSignalPath(const VeskSignalPathSnapshot& snapshot)
{
    // Timer ticks that find the same levels stop here and emit nothing.
    if (snapshot == m_signalPath)
        return;
    m_signalPath = snapshot;
    Q_EMIT signalPathChanged();
}

void VeskStudioAudioEngine::refreshSignalPath()
{
    publishSignalPath(withPathFields(m_signalPath));
}

void VeskStudioAudioEngine::setSrcConfiguration(const VeskSRCConfiguration& configuration)
{
    // Made again through make(), because the fields are public and a caller can fill them without
    // clamping.
    m_srcConfiguration = VeskSRCConfiguration::make(configuration.profile, configuration.phase,
        configuration.targetSampleRate, configuration.cutoffPercent, configuration.stopbandAttenuationDB);
    refreshSignalPath();
}

void VeskStudioAudioEngine::setDirectPCMRequest(bool requested, const QString& outputDeviceUID)
{
    m_directPCMRequested = requested;
    m_outputDeviceUID = outputDeviceUID.isEmpty() ? std::nullopt : std::optional<QString>(outputDeviceUID);
    refreshSignalPath();
}

void VeskStudioAudioEngine::setSuiteVisibleCount(qint64 count)
{
    // Only recorded here, as is the selected tab; telemetry follows when updateStudioTelemetry()
    // next runs.
    m_visibleCount = std::max<qint64>(0, count);
}

void VeskStudioAudioEngine::setSuiteSelectedTab(qint64 tab)
{
    m_selectedTab = tab;
}

void VeskStudioAudioEngine::updateStudioTelemetry()
{
    const bool wanted = m_visibleCount > 0 && m_selectedTab == kStudioEngineTab && !m_didShutdown;
    if (wanted == m_telemetryEnabled)
        return;
    if (wanted) {
        // Set first, because refreshMeters() and restartUpdateLoop() both check it.
        m_telemetryEnabled = true;
        m_meters->setEnabled(true);
        refreshSignalPath();
        if (m_isPlaying) {
            refreshMeters();
            restartUpdateLoop();
        } else {
            clearSignalMeters();
        }
        return;
    }
    // Stopping the timer also stops the position updates, so the position is brought up to date
    // once more.
    if (m_isPlaying)
        updateProgressFromClock();
    m_updateTimer.stop();
    m_telemetryEnabled = false;
    m_meters->setEnabled(false);
    clearSignalMeters();
}

void VeskStudioAudioEngine::restartUpdateLoop()
{
    m_updateTimer.stop();
    if (m_telemetryEnabled && m_isPlaying && !m_didShutdown)
        m_updateTimer.start();
}

// ---- Shutdown ----------------------------------------------------------------

void VeskStudioAudioEngine::shutdown()
{
    // Further calls return here, so the teardown runs once.
    if (m_didShutdown)
        return;
    m_didShutdown = true;
    m_updateTimer.stop();
    m_telemetryEnabled = false;
    m_visibleCount = 0;
    m_meters->setEnabled(false);
    // Makes applyProbe() drop a result that is already waiting in the event queue.
    ++m_loadGeneration;
    if (m_probeStop)
        m_probeStop->request_stop();
    m_probeStop.reset();
    invalidateSchedule();
    m_player.pause();
    m_player.releaseOutput();
    // The slots are shut down but not destroyed, since later calls such as refreshSignalPath()
    // still ask them for their active count.
    m_effectSlots->shutdown();
    setQueuePaths({});
    m_queuedEndTimes.clear();
    m_currentFormat.reset();
    setPlaying(false);
    setProgress(0);
    setDuration(0);
    setCurrentQueueIndex(0);
    publishSignalPath({});
    setStatusMessage(QStringLiteral("Studio engine stopped"));
}

// Generates setters that do nothing for an equal value. The member is assigned before the signal
// is emitted, so a directly connected receiver reads the new value; it may also call back into the
// engine before the setter returns.
#define VESK_SETTER(name, member, type, signal)                                                                       \
    void VeskStudioAudioEngine::name(type value)                                                                       \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }

VESK_SETTER(setQueuePaths, m_queuePaths, const QStringList&, queuePathsChanged)
VESK_SETTER(setCurrentQueueIndex, m_currentQueueIndex, qint64, currentQueueIndexChanged)
VESK_SETTER(setPlaying, m_isPlaying, bool, isPlayingChanged)
VESK_SETTER(setProgress, m_progress, double, progressChanged)
VESK_SETTER(setDuration, m_duration, double, durationChanged)
VESK_SETTER(setStatusMessage, m_statusMessage, const QString&, statusMessageChanged)

#undef VESK_SETTER

} // namespace vesk

#include "moc_VeskStudioAudioEngine.cpp"
