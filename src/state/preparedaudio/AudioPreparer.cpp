// Playing the formats the player cannot open: each file is converted once
// into the prepared-audio cache on a worker of its own, and the converted
// file is played in its place.

#include "state/preparedaudio/AudioPreparer.h"

#include "state/preparedaudio/PreparedAudioCache.h"
#include "state/preparedaudio/PreparedAudioCacheCleanup.h"

#include "platform/ffmpeg/FfmpegPcmConverter.h"

#include "core/VeskOperationSlot.h"
#include "core/VeskPaths.h"
#include "core/VeskSerialWorkerThread.h"
#include "core/VeskTaskContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace vesk {

const QStringList AudioPreparer::kPreparedAudioExtensions{QStringLiteral("dsf"), QStringLiteral("dff"),
    QStringLiteral("ape"), QStringLiteral("wv"), QStringLiteral("wma"), QStringLiteral("mpc"),
    QStringLiteral("mka"), QStringLiteral("ac3"), QStringLiteral("w64")};

namespace {

// One conversion or clean-up at a time, in the order they were asked for:
// a new preparation waits for the one it superseded (cancelled, so it ends
// at its next check) and for the running clean-up. Never destroyed, so a
// conversion still running at exit never blocks the exit.
VeskSerialWorkerThread& preparationWorker()
{
    static auto* worker = new VeskSerialWorkerThread();
    return *worker;
}

// Runs `apply` on the main thread unless `client` is gone by then.
template <typename Apply>
void onMainThread(QPointer<AudioPreparer::Client> client, Apply apply)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [client, apply = std::move(apply)]() mutable {
        if (client)
            apply(*client);
    }, Qt::QueuedConnection);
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

bool AudioPreparer::needsPreparation(const Track& track)
{
    return track.url.isLocalFile()
        && kPreparedAudioExtensions.contains(QFileInfo(VeskPaths::path(track.url)).suffix().toLower());
}

void AudioPreparer::prepareAudioForPlayback(Client& client, const Track& track, bool autoplay, double startSeconds,
    float volume, const QUuid& operationID)
{
    if (!client.preparationSlot().isCurrent(operationID))
        return;
    const QString fileName = QFileInfo(VeskPaths::path(track.url)).fileName();
    const auto fail = [operationID, fileName](Client& to, const VeskError& error) {
        if (!to.preparationSlot().isCurrent(operationID))
            return;
        to.preparationSlot().finish(operationID);
        if (!error.isCancelled())
            to.showPreparationFailure(QStringLiteral("Could not prepare ") + fileName + QStringLiteral(": ")
                + error.message);
    };
    // A track that is no longer the current one is not converted at all.
    const std::optional<Track> current = client.currentTrack();
    if (!current || current->id != track.id) {
        client.preparationSlot().finish(operationID);
        return;
    }
    if (!VeskPaths::isSafeLocalFileURL(track.url)) {
        fail(client, VeskError::file(VeskFileErrorCode::fileNoSuchFile, VeskPaths::path(track.url)));
        return;
    }

    const std::stop_token stop = client.preparationSlot().stopToken();
    const QString source = VeskPaths::path(track.url);
    const QString cacheDirectory = PreparedAudioCache::directory();
    QPointer<Client> receiver(&client);
    // Located first; the current track is checked again on the main thread
    // before a conversion starts, and once more before the hand-off.
    preparationWorker().submit([=] {
        VeskTaskContext::Scope scope(stop);
        auto target = PreparedAudioCache::locate(source, cacheDirectory, stop);
        onMainThread(receiver, [=](Client& located) {
            if (!located.preparationSlot().isCurrent(operationID))
                return;
            if (!target) {
                fail(located, target.error());
                return;
            }
            const std::optional<Track> now = located.currentTrack();
            if (!now || now->id != track.id) {
                located.preparationSlot().finish(operationID);
                return;
            }
            if (target->cachedFileSize > 0) {
                located.handOffPreparedAudio(operationID, track, target->cachePath, autoplay, startSeconds, volume);
                return;
            }
            preparationWorker().submit([=] {
                VeskTaskContext::Scope converting(stop);
                auto output = ffmpeg::FfmpegPcmConverter::convertToCaf(target->sourcePath, target->cachePath, stop);
                const VeskStatus converted = output ? VeskStatus{} : VeskStatus(output.error());
                onMainThread(receiver, [=](Client& later) {
                    if (!converted) {
                        fail(later, converted.error());
                        return;
                    }
                    later.handOffPreparedAudio(operationID, track, target->cachePath, autoplay, startSeconds, volume);
                });
            });
        });
    });
}

void AudioPreparer::prepareUpcomingAudio(Client& client, const Track& track, const QUuid& operationID)
{
    if (!client.upcomingPreparationSlot().isCurrent(operationID))
        return;
    if (!VeskPaths::isSafeLocalFileURL(track.url)) {
        client.upcomingPreparationSlot().finish(operationID);
        return;
    }
    const std::stop_token stop = client.upcomingPreparationSlot().stopToken();
    const QString source = VeskPaths::path(track.url);
    const QString cacheDirectory = PreparedAudioCache::directory();
    QPointer<Client> receiver(&client);
    preparationWorker().submit([=] {
        const VeskResult<QString> cached = convertIntoCache(source, cacheDirectory, stop);
        onMainThread(receiver, [=](Client& done) {
            done.handOffUpcomingPreparedAudio(operationID, track, cached ? *cached : QString());
        });
    });
}

void AudioPreparer::scheduleCacheCleanup(VeskOperationSlot& cleanupSlot, const QString& keptCachePath)
{
    const VeskOperationSlot::Ticket cleanup = cleanupSlot.start();
    preparationWorker().submit([directory = PreparedAudioCache::directory(), keptCachePath, stop = cleanup.stopToken] {
        if (!stop.stop_requested())
            PreparedAudioCache::clean(directory, keptCachePath, stop);
    });
}

} // namespace vesk
