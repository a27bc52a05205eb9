/*
 * Turns the asset's asynchronous loading into blocking calls for background tasks. The typed
 * loaders pass their key to veskLegacyLoadValues, which waits for the load, checks each key's
 * status and maps it to a status or error; only then do they read the value from the asset. The
 * wait ends when the load completes or the calling task is cancelled.
 */
#include "VeskMediaLoaders.h"

#include "core/VeskTaskContext.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace vesk {

namespace {

VeskError keyError(int code, const QString& text, const QString& key)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    error.code = code;
    error.message = text + key;
    return error;
}

// Waits for the asset's load of `keys`; returns early (false) when the
// current task is cancelled.
bool waitForLoad(VeskMediaAsset& asset, const QStringList& keys)
{
    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared with the completion, which may still run after a cancelled wait has returned; locals
    // on this stack would be gone by then.
    auto waiter = std::make_shared<Waiter>();
    asset.loadValuesAsynchronously(keys, [waiter] {
        std::lock_guard lock(waiter->mutex);
        waiter->finished = true;
        waiter->done.notify_all();
    });
    std::stop_token stop = VeskTaskContext::currentStopToken();
    // Registered before the lock is taken: it runs at once when the task is
    // already cancelled.
    std::stop_callback wake(stop, [waiter] {
        // Taking the mutex keeps the notification from falling between the waiter's check of the
        // condition and its going to sleep, where it would be lost.
        std::lock_guard inner(waiter->mutex);
        waiter->done.notify_all();
    });
    // Declared after the stop callback, so it is released first on return. The callback's
    // destructor waits for a callback running on another thread, which may itself need this mutex.
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished || stop.stop_requested(); });
    // Giving up leaves the load running, as others may be waiting for it. A load that finished
    // counts even if cancellation came at the same moment.
    return waiter->finished;
}

} // namespace

VeskStatus veskLegacyLoadValues(VeskMediaAsset& asset, const QStringList& keys)
{
    if (VeskTaskContext::isCancelled())
        return VeskError::cancelled();
    if (!waitForLoad(asset, keys))
        return VeskError::cancelled();
    for (const QString& key : keys) {
        VeskError error;
        // For {"playable", "foo"} the load runs, "playable" passes, and "foo" stays Unknown and
        // gives the not-finished error.
        switch (asset.statusOfValue(key, &error)) {
        case VeskMediaAsset::KeyStatus::Loaded:
            continue;
        case VeskMediaAsset::KeyStatus::Failed:
            // The asset's own error goes through unchanged unless it has no text; then one naming
            // the key takes its place.
            if (error.message.isEmpty())
                return keyError(kMediaKeyFailedCode, QStringLiteral("FFmpeg could not load key: "), key);
            return error;
        case VeskMediaAsset::KeyStatus::Cancelled:
            return VeskError::cancelled();
        default:
            return keyError(kMediaKeyNotFinishedCode, QStringLiteral("FFmpeg did not finish loading key: "), key);
        }
    }
    // The task may have been cancelled just as the load finished, and then success is not
    // reported.
    if (VeskTaskContext::isCancelled())
        return VeskError::cancelled();
    return {};
}

bool veskLoadIsPlayable(VeskMediaAsset& asset)
{
    // The error is dropped here, so a caller that must tell a failed load from an unplayable file
    // needs veskLegacyLoadValues.
    if (!veskLegacyLoadValues(asset, {QStringLiteral("playable")}).ok())
        return false;
    return asset.isPlayable();
}

double veskLoadDuration(VeskMediaAsset& asset)
{
    if (!veskLegacyLoadValues(asset, {QStringLiteral("duration")}).ok())
        return VeskMediaAssetInfo::kInvalidDuration;
    return asset.duration();
}

VeskResult<QList<VeskMediaAssetTrack>> veskLoadTracks(VeskMediaAsset& asset, const QString& mediaType)
{
    VeskStatus loaded = veskLegacyLoadValues(asset, {QStringLiteral("tracks")});
    if (!loaded.ok())
        return loaded.error();
    // Checked after the load, so a failed load or a cancellation is reported for other media types
    // too, not hidden behind an empty list.
    if (mediaType != QLatin1String("audio"))
        return QList<VeskMediaAssetTrack>{};
    return asset.tracks();
}

VeskResult<QList<VeskMetadataItem>> veskLoadMetadata(VeskMediaAsset& asset)
{
    VeskStatus loaded = veskLegacyLoadValues(asset, {QStringLiteral("metadata")});
    if (!loaded.ok())
        return loaded.error();
    return asset.metadata();
}

VeskResult<QList<VeskMetadataItem>> veskLoadCommonMetadata(VeskMediaAsset& asset)
{
    VeskStatus loaded = veskLegacyLoadValues(asset, {QStringLiteral("commonMetadata")});
    if (!loaded.ok())
        return loaded.error();
    return asset.commonMetadata();
}

std::optional<float> veskLoadEstimatedDataRate(const VeskMediaAssetTrack& track)
{
    return track.estimatedDataRate;
}

QList<VeskAudioFormatDescription> veskLoadFormatDescriptions(const VeskMediaAssetTrack& track)
{
    return track.formatDescriptions;
}

std::optional<QString> veskLoadStringValue(const VeskMetadataItem& item)
{
    return item.stringValue;
}

} // namespace vesk
