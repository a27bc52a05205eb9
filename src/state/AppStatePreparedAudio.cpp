// Playing the formats the player cannot open: the current track is converted
// once into the prepared-audio cache on a worker of its own, and the
// converted file is played in its place.

#include "state/AppState.h"

#include "state/PreparedAudioCache.h"
#include "state/PreparedAudioCacheCleanup.h"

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

// The caps count graphemes, not bytes or UTF-16 units, because they are passed to prefixGraphemes.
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
    // With no application object there is nothing to queue the call on, so the result is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The call is queued on the application object, so the QPointer is tested on the main thread
    // at delivery and not when the worker posts it. A state deleted in between turns the call into
    // nothing.
    QMetaObject::invokeMethod(app, [state, apply = std::move(apply)]() mutable {
        if (state)
            apply(*state);
    }, Qt::QueuedConnection);
}

// Builds the track the player gets: the ID and texts of the original with the URL of the converted
// file. A very long ID is cut here, so checks against the queue must use the original track's ID
// and not this one.
Track handOffTrack(const Track& track, const QString& cachePath)
{
    Track played;
    played.id = VeskText::prefixGraphemes(track.id, kMaxHandOffIDCharacters);
    played.title = VeskText::prefixGraphemes(track.title, Track::kMaxTitleCharacters);
    played.subtitle = VeskText::prefixGraphemes(track.subtitle, Track::kMaxTitleCharacters);
    played.artworkSearchTerm = VeskText::prefixGraphemes(track.artworkSearchTerm, kMaxHandOffSearchTermCharacters);
    played.url = QUrl::fromLocalFile(cachePath);
    played.isAvailable = true;
    // A missing, negative, NaN or infinite start becomes 0, so segmentStart holds a value before
    // it is dereferenced below.
    const double start = track.segmentStart.value_or(0);
    played.segmentStart = std::isfinite(start) && start >= 0 ? start : 0;
    // An end is kept only when it is finite and after the start: start 30 with end 20 leaves
    // segmentEnd unset.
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

// Returns true when the track was sent to be prepared, so playback starts later through
// handOffPreparedAudio, and false when the player was given the track at once.
bool AppState::loadCurrentTrack(const Track& track, bool autoplay, double startSeconds, float volume)
{
    // The suffix is the text after the last dot, lowercased so that the lookup does not depend on
    // how the file name is written.
    const QString extension = QFileInfo(VeskPaths::path(track.url)).suffix().toLower();
    if (!track.url.isLocalFile() || !kPreparedAudioExtensions.contains(extension)) {
        // A conversion still running for an earlier track must not start.
        m_operations.preparedAudio.cancel();
        m_player->play(track, autoplay, startSeconds, volume);
        return false;
    }
    // Starting the slot gives this request its own ID. The steps that follow test that ID with
    // isCurrent, which is how a result for a superseded request gets dropped.
    const VeskOperationSlot::Ticket preparation = m_operations.preparedAudio.start();
    // Clean-up shares the preparation worker, so cancelling it shortens the wait before the
    // conversion can begin.
    m_operations.preparedAudioCacheCleanup.cancel();
    // The previous track is stopped now; otherwise it would go on sounding while the new one is
    // converted.
    m_player->stop();
    setIsPlayingValue(false);
    setErrorMessage(std::nullopt);
    m_services->prepareAudioForPlayback(*this, track, autoplay, startSeconds, volume, preparation.id);
    return true;
}

void AppState::prepareAudioForPlayback(const Track& track, bool autoplay, double startSeconds, float volume,
    const QUuid& operationID)
{
    // The request arrives by way of the services object, so it is checked again here before any
    // work is queued.
    if (!m_operations.preparedAudio.isCurrent(operationID))
        return;
    // The slot is asked for its token without an ID, so the check above has to come first to tie
    // the token to this operation.
    const std::stop_token stop = m_operations.preparedAudio.stopToken();
    const QString fileName = QFileInfo(VeskPaths::path(track.url)).fileName();
    // Ends the operation and shows the error, except that a cancellation ends it silently. The raw
    // this is used only in direct calls below and inside onMainThread, which has by then found the
    // state alive.
    const auto fail = [this, operationID, fileName](const VeskError& error) {
        if (!m_operations.preparedAudio.isCurrent(operationID))
            return;
        m_operations.preparedAudio.finish(operationID);
        if (!error.isCancelled())
            setErrorMessage(QStringLiteral("Could not prepare ") + fileName + QStringLiteral(": ") + error.message);
    };
    if (!VeskPaths::isSafeLocalFileURL(track.url)) {
        fail(VeskError::file(VeskFileErrorCode::fileNoSuchFile, VeskPaths::path(track.url)));
        return;
    }

    const QString source = VeskPaths::path(track.url);
    const QString cacheDirectory = PreparedAudioCache::directory();
    QPointer<AppState> self(this);
    // The worker gets copies of the paths, the track and the token, and touches the state only
    // through the queued call at the end.
    preparationWorker().submit([=] {
        VeskTaskContext::Scope scope(stop);
        auto target = PreparedAudioCache::locate(source, cacheDirectory, stop);
        VeskStatus converted;
        // A cached size of 1 or more skips the conversion; converted then keeps its default
        // success value and the existing file goes straight to the hand-off.
        if (target && target->cachedFileSize < 1) {
            auto output = ffmpeg::FfmpegPcmConverter::convertToCaf(target->sourcePath, target->cachePath, stop);
            if (!output)
                converted = output.error();
        }
        // This is posted even after a cancellation, since both fail and handOffPreparedAudio drop
        // an operation that is no longer current.
        onMainThread(self, [=](AppState& state) {
            if (!target) {
                fail(target.error());
                return;
            }
            if (!converted) {
                fail(converted.error());
                return;
            }
            state.handOffPreparedAudio(operationID, track, target->cachePath, autoplay, startSeconds, volume);
        });
    });
}

void AppState::handOffPreparedAudio(const QUuid& operationID, const Track& track, const QString& cachePath,
    bool autoplay, double startSeconds, float volume)
{
    if (!m_operations.preparedAudio.isCurrent(operationID))
        return;
    m_operations.preparedAudio.finish(operationID);
    // The queue may have moved to another track during the conversion. The operation is then
    // finished without playing anything and without a clean-up.
    const std::optional<Track> current = currentTrack();
    if (!current || current->id != track.id)
        return;
    m_player->play(handOffTrack(track, cachePath), autoplay, startSeconds, volume);

    // Clean-up is queued only after the hand-off, and it is given the path of the file now being
    // played.
    const VeskOperationSlot::Ticket cleanup = m_operations.preparedAudioCacheCleanup.start();
    preparationWorker().submit([directory = PreparedAudioCache::directory(), cachePath, stop = cleanup.stopToken] {
        // A later loadCurrentTrack can cancel the clean-up while it still waits in the worker's
        // queue; it then leaves the directory untouched.
        if (!stop.stop_requested())
            PreparedAudioCache::clean(directory, cachePath, stop);
    });
}

} // namespace vesk
