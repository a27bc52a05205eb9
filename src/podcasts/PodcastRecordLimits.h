/*
 * Sets the upper bounds for podcast records and their files in one place, as compile-time
 * constants.
 */
#pragma once

#include <QtGlobal>

namespace vesk::PodcastRecordLimits {

inline constexpr qsizetype kMaximumSubscriptions = 1000;
inline constexpr qsizetype kMaximumEpisodesPerSubscription = 2000;
inline constexpr qsizetype kMaximumEpisodeIDCharacters = 8192;
inline constexpr qsizetype kMaximumTitleCharacters = 4096;
inline constexpr qsizetype kMaximumSummaryCharacters = 40000;
inline constexpr double kMaximumDurationSeconds = 4611686018427387904.0; // 2^62
inline constexpr qint64 kMaximumStoreFileBytes = 16 * 1024 * 1024;
// The LL suffix makes the product 64 bits wide; 8,589,934,592 would not fit a 32-bit int.
inline constexpr qint64 kMaximumDownloadedFileBytes = 8LL * 1024 * 1024 * 1024;

} // namespace vesk::PodcastRecordLimits
