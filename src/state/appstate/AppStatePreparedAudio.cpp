// Playing the formats the player cannot open: the current track is converted
// once into the prepared-audio cache on a worker of its own, and the
// converted file is played in its place.

#include "state/appstate/AppState.h"

#include "state/preparedaudio/PreparedAudioCache.h"
#include "state/preparedaudio/PreparedAudioCacheCleanup.h"

#include "platform/ffmpeg/FfmpegPcmConverter.h"

#include "core/VeskPaths.h"
#include "core/VeskSerialWorkerThread.h"
#include "core/VeskTaskContext.h"
#include "core/VeskText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace vesk {

namespace {

constexpr qsizetype kMaxHandOffIDCharacters = 8192;
constexpr qsizetype kMaxHandOffSearchTermCharacters = 8192;

// One conversion or clean-up at a time, in the order they were asked for:
// a new preparation waits for the one it superseded (cancelled, so it ends
// at its next check) and for the running clean-up. Never destroyed, so a
// conversion still running at exit never blocks the exit.
VeskSerialWorkerThread& preparationWorker()
{
    static auto* worker = new VeskSerialWorkerThread();
    return *worker;
}

// Runs `apply` on the main thread unless `state` is gone by then.
template <typename Apply>
void onMainThread(QPointer<AppState> state, Apply apply)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [state, apply = std::move(apply)]() mutable {
        if (state)
            apply(*state);
    }, Qt::QueuedConnection);
}

Track handOffTrack(const Track& track, const QString& cachePath)
{
    Track played;
    played.id = VeskText::prefixGraphemes(track.id, kMaxHandOffIDCharacters);
    played.title = VeskText::prefixGraphemes(track.title, Track::kMaxTitleCharacters);
    played.subtitle = VeskText::prefixGraphemes(track.subtitle, Track::kMaxTitleCharacters);
    played.artworkSearchTerm = VeskText::prefixGraphemes(track.artworkSearchTerm, kMaxHandOffSearchTermCharacters);
    played.url = QUrl::fromLocalFile(cachePath);
    played.isAvailable = true;
    const double start = track.segmentStart.value_or(0);
    played.segmentStart = std::isfinite(start) && start >= 0 ? start : 0;
    if (track.segmentEnd && std::isfinite(*track.segmentEnd) && *track.segmentEnd > *played.segmentStart)
        played.segmentEnd = track.segmentEnd;
    return played;
}

} // namespace

void AppStateServices::prepareAudioForPlayback(AppState& state, const Track& track, bool autoplay,
    double startSeconds, float volume, const QUuid& operationID)
{
    state.prepareAudioForPlayback(track, autoplay, startSeconds, volume, operationID);
}

void AppStateServices::prepareUpcomingAudio(AppState& state, const Track& track, const QUuid& operationID)
{
    state.prepareUpcomingAudio(track, operationID);
}

namespace {

bool needsPreparedAudio(const Track& track)
{
    return track.url.isLocalFile()
        && AppState::kPreparedAudioExtensions.contains(QFileInfo(VeskPaths::path(track.url)).suffix().toLower());
}

// Where `source` is cached (located, and converted when it is not there yet),
// on the preparation worker.
VeskResult<QString> convertIntoCache(const QString& source, const QString& cacheDirectory, std::stop_token stop)
{
    VeskTaskContext::Scope scope(stop);
    auto target = PreparedAudioCache::locate(source, cacheDirectory, stop);
    if (!target)
        return target.error();
    if (target->cachedFileSize < 1) {
        auto output = ffmpeg::FfmpegPcmConverter::convertToCaf(target->sourcePath, target->cachePath, stop);
        if (!output)
            return output.error();
    }
    return target->cachePath;
}

} // namespace

bool AppState::loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume)
{
    if (!needsPreparedAudio(track)) {
        // A conversion still running for an earlier track must not start.
        m_operations.preparedAudio.cancel();
        m_player->play(track, autoplay, startSeconds, volume);
        return false;
    }
    // Converted ahead as the next track: played from its cache file at once,
    // so that the player can let it follow the previous one without a gap.
    if (m_upcomingPreparedAudio && m_upcomingPreparedAudio->trackID == track.id
        && m_upcomingPreparedAudio->url == track.url && !m_upcomingPreparedAudio->cachePath.isEmpty()
        && QFileInfo(m_upcomingPreparedAudio->cachePath).size() > 0) {
        const QString cachePath = std::exchange(m_upcomingPreparedAudio, std::nullopt)->cachePath;
        m_operations.preparedAudio.cancel();
        m_player->play(handOffTrack(track, cachePath), autoplay, startSeconds, volume);
        scheduleCacheCleanup(cachePath);
        return false;
    }
    cancelUpcomingPreparedAudio();
    const VeskOperationSlot::Ticket preparation = m_operations.preparedAudio.start();
    m_operations.preparedAudioCacheCleanup.cancel();
    m_player->stop();
    setIsPlayingValue(false);
    setErrorMessage(std::nullopt);
    m_services->prepareAudioForPlayback(*this, track, autoplay, startSeconds, volume, preparation.id);
    return true;
}

void AppState::prepareAudioForPlayback(const Track& track, bool autoplay, double startSeconds, float volume,
    const QUuid& operationID)
{
    if (!m_operations.preparedAudio.isCurrent(operationID))
        return;
    const QString fileName = QFileInfo(VeskPaths::path(track.url)).fileName();
    const auto fail = [this, operationID, fileName](const VeskError& error) {
        if (!m_operations.preparedAudio.isCurrent(operationID))
            return;
        m_operations.preparedAudio.finish(operationID);
        if (!error.isCancelled())
            setErrorMessage(QStringLiteral("Could not prepare ") + fileName + QStringLiteral(": ") + error.message);
    };
    // A track that is no longer the current one is not converted at all.
    const std::optional<Track> current = currentTrack();
    if (!current || current->id != track.id) {
        m_operations.preparedAudio.finish(operationID);
        return;
    }
    if (!VeskPaths::isSafeLocalFileURL(track.url)) {
        fail(VeskError::file(VeskFileErrorCode::fileNoSuchFile, VeskPaths::path(track.url)));
        return;
    }

    const std::stop_token stop = m_operations.preparedAudio.stopToken();
    const QString source = VeskPaths::path(track.url);
    const QString cacheDirectory = PreparedAudioCache::directory();
    QPointer<AppState> self(this);
    // Located first; the current track is checked again on the main thread
    // before a conversion starts, and once more before the hand-off.
    preparationWorker().submit([=] {
        VeskTaskContext::Scope scope(stop);
        auto target = PreparedAudioCache::locate(source, cacheDirectory, stop);
        onMainThread(self, [=](AppState& state) {
            if (!state.m_operations.preparedAudio.isCurrent(operationID))
                return;
            if (!target) {
                fail(target.error());
                return;
            }
            const std::optional<Track> now = state.currentTrack();
            if (!now || now->id != track.id) {
                state.m_operations.preparedAudio.finish(operationID);
                return;
            }
            if (target->cachedFileSize > 0) {
                state.handOffPreparedAudio(operationID, track, target->cachePath, autoplay, startSeconds, volume);
                return;
            }
            preparationWorker().submit([=] {
                VeskTaskContext::Scope converting(stop);
                auto output = ffmpeg::FfmpegPcmConverter::convertToCaf(target->sourcePath, target->cachePath, stop);
                const VeskStatus converted = output ? VeskStatus{} : VeskStatus(output.error());
                onMainThread(self, [=](AppState& later) {
                    if (!converted) {
                        fail(converted.error());
                        return;
                    }
                    later.handOffPreparedAudio(operationID, track, target->cachePath, autoplay, startSeconds, volume);
                });
            });
        });
    });
}

void AppState::handOffPreparedAudio(const QUuid& operationID, const Track& track, const QString& cachePath,
    bool autoplay, double startSeconds, float volume)
{
    if (!m_operations.preparedAudio.isCurrent(operationID))
        return;
    m_operations.preparedAudio.finish(operationID);
    const std::optional<Track> current = currentTrack();
    if (!current || current->id != track.id)
        return;
    m_player->play(handOffTrack(track, cachePath), autoplay, startSeconds, volume);
    scheduleCacheCleanup(cachePath);
    // The current track skipped the gapless preparation of its successor
    // while it was being prepared itself.
    refreshUpcomingTrackPreparation();
}

void AppState::scheduleCacheCleanup(const QString& keptCachePath)
{
    const VeskOperationSlot::Ticket cleanup = m_operations.preparedAudioCacheCleanup.start();
    preparationWorker().submit([directory = PreparedAudioCache::directory(), keptCachePath, stop = cleanup.stopToken] {
        if (!stop.stop_requested())
            PreparedAudioCache::clean(directory, keptCachePath, stop);
    });
}

void AppState::prepareUpcomingTrackAudio(const Track& track)
{
    if (!needsPreparedAudio(track)) {
        cancelUpcomingPreparedAudio();
        m_player->prepareUpcomingTrack(track);
        return;
    }
    if (m_upcomingPreparedAudio && m_upcomingPreparedAudio->trackID == track.id
        && m_upcomingPreparedAudio->url == track.url) {
        // Asked for already: offered again when converted, otherwise the
        // running (or failed) preparation stands.
        if (!m_upcomingPreparedAudio->cachePath.isEmpty())
            m_player->prepareUpcomingTrack(handOffTrack(track, m_upcomingPreparedAudio->cachePath));
        return;
    }
    m_player->prepareUpcomingTrack(std::nullopt);
    if (m_operations.preparedAudio.isRunning()) {
        // The current track's own conversion goes first; its hand-off asks
        // for the next track again.
        cancelUpcomingPreparedAudio();
        return;
    }
    const VeskOperationSlot::Ticket preparation = m_operations.upcomingPreparedAudio.start();
    m_upcomingPreparedAudio = UpcomingPreparedAudio{track.id, track.url, QString()};
    m_services->prepareUpcomingAudio(*this, track, preparation.id);
}

void AppState::cancelUpcomingPreparedAudio()
{
    m_operations.upcomingPreparedAudio.cancel();
    m_upcomingPreparedAudio.reset();
}

void AppState::prepareUpcomingAudio(const Track& track, const QUuid& operationID)
{
    if (!m_operations.upcomingPreparedAudio.isCurrent(operationID))
        return;
    if (!VeskPaths::isSafeLocalFileURL(track.url)) {
        m_operations.upcomingPreparedAudio.finish(operationID);
        return;
    }
    const std::stop_token stop = m_operations.upcomingPreparedAudio.stopToken();
    const QString source = VeskPaths::path(track.url);
    const QString cacheDirectory = PreparedAudioCache::directory();
    QPointer<AppState> self(this);
    preparationWorker().submit([=] {
        const VeskResult<QString> cached = convertIntoCache(source, cacheDirectory, stop);
        onMainThread(self, [=](AppState& state) {
            state.handOffUpcomingPreparedAudio(operationID, track, cached ? *cached : QString());
        });
    });
}

void AppState::handOffUpcomingPreparedAudio(const QUuid& operationID, const Track& track, const QString& cachePath)
{
    if (!m_operations.upcomingPreparedAudio.isCurrent(operationID))
        return;
    m_operations.upcomingPreparedAudio.finish(operationID);
    if (!m_upcomingPreparedAudio || m_upcomingPreparedAudio->trackID != track.id)
        return;
    // A failure is kept as an empty path, so that the track is not tried
    // again before its turn; its own preparation then reports the cause.
    m_upcomingPreparedAudio->cachePath = cachePath;
    if (!cachePath.isEmpty())
        m_player->prepareUpcomingTrack(handOffTrack(track, cachePath));
}

} // namespace vesk
