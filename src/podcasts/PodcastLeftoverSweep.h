#pragma once

#include <QString>

namespace vesk {

// Removes what interrupted downloads leave behind after a crash: received
// bodies ("VeskNetwork-*.tmp", up to 8 GiB each) in the network temporary
// folder and staging files (".vesk-podcast-*") in the subscription folders
// of the downloads folder. Only regular files last changed at least
// `minimumAgeSeconds` ago go, so a download running in another process is
// never touched; links are neither followed nor removed. Errors are
// ignored. Blocks; any thread.
namespace PodcastLeftoverSweep {

inline constexpr qint64 kMinimumAgeSeconds = 86'400;

// Returns the number of files removed.
int sweep(const QString& temporaryDirectory, const QString& downloadsDirectory,
    qint64 minimumAgeSeconds = kMinimumAgeSeconds);

} // namespace PodcastLeftoverSweep

} // namespace vesk
