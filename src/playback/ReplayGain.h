#pragma once

#include "platform/media/VeskMediaAssetInfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

inline constexpr float kReplayGainMinFactor = 0.25f;
inline constexpr float kReplayGainMaxFactor = 2.5f;

// The ReplayGain factor of a file's metadata items, in file order: the
// first item whose names (common key, identifier, key) mention
// "replaygain_track_gain" or "replaygain_album_gain" and whose value is a
// ReplayGain value (parseReplayGainValue) gives 10^(dB/20), clamped to
// 0.25 … 2.5. Track and album gain rank equally; whichever the file lists
// first wins. None without such an item.
std::optional<float> replayGainFactor(const QList<VeskMetadataItem>& items);

} // namespace vesk
