#pragma once

#include "VeskMediaAsset.h"

#include "core/VeskResult.h"

#include <QStringList>

#include <optional>

namespace vesk {

// The loaders every reader of media properties goes through (the playback
// engine, the technical details sheet, tag readers, the artwork provider, the tag
// writer). Each waits for its property to load and fixes what its caller gets
// when loading fails: a neutral value for some, an error for others.
//
// They block the calling thread while the asset loads, so call them from a
// background task: the task's cancellation (VeskTaskContext) is observed
// before and after the wait and ends the wait early. No loader retries.

// Errors of the key loader (Media domain).
inline constexpr int kMediaKeyFailedCode = -1;       // "FFmpeg could not load key: <key>"
inline constexpr int kMediaKeyNotFinishedCode = -2;  // "FFmpeg did not finish loading key: <key>"

// Loads `keys` and checks them in order: the first that is not loaded
// decides: failed gives the asset's error (or the code -1 error for that key),
// cancelled the cancellation error, anything else (an unknown key, still
// loading) the code -2 error. Cancellation of the task before or after the
// load also gives the cancellation error. An empty list loads nothing.
VeskStatus veskLegacyLoadValues(VeskMediaAsset& asset, const QStringList& keys);

// false when loading fails or the task is cancelled.
bool veskLoadIsPlayable(VeskMediaAsset& asset);
// Seconds; NaN (VeskMediaAssetInfo::kInvalidDuration) when loading fails or
// the task is cancelled, or the length is unknown.
double veskLoadDuration(VeskMediaAsset& asset);
// The tracks of a media type ("audio"; the media layer knows no other, so any
// other type has none); the loading error (or cancellation) otherwise.
VeskResult<QList<VeskMediaAssetTrack>> veskLoadTracks(VeskMediaAsset& asset,
    const QString& mediaType = QStringLiteral("audio"));
// Every metadata item / the items with a common key; the error otherwise.
VeskResult<QList<VeskMetadataItem>> veskLoadMetadata(VeskMediaAsset& asset);
VeskResult<QList<VeskMetadataItem>> veskLoadCommonMetadata(VeskMediaAsset& asset);
// A track's values are loaded with the track: these never fail or wait.
std::optional<float> veskLoadEstimatedDataRate(const VeskMediaAssetTrack& track);
QList<VeskAudioFormatDescription> veskLoadFormatDescriptions(const VeskMediaAssetTrack& track);
std::optional<QString> veskLoadStringValue(const VeskMetadataItem& item);

} // namespace vesk
