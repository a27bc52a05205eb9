#pragma once

#include <QString>

#include <ctime>

namespace vesk {

// Removes what interrupted downloads leave behind after a crash: received
// bodies ("VeskNetwork-*.tmp", up to 8 GiB each) in the network temporary
// folder and staging files (".vesk-podcast-*") in the subscription folders
// of the downloads folder. Only regular files are removed; links are neither
// followed nor removed. Errors are ignored. Blocks; any thread.
namespace PodcastLeftoverSweep {

inline constexpr qint64 kMinimumAgeSeconds = 86'400;

// Files last changed at least `minimumAgeSeconds` ago: a download running in
// another process is never touched. Returns the number of files removed.
int sweep(const QString& temporaryDirectory, const QString& downloadsDirectory,
    qint64 minimumAgeSeconds = kMinimumAgeSeconds);

// Files last changed before `runStart` (a CLOCK_REALTIME_COARSE reading,
// the clock file times come from), whatever
// their age: for a run that holds the single-instance lock, which no other
// run writing these folders can hold, so that everything older than the run
// is a dead run's.
int sweepChangedBefore(const QString& temporaryDirectory, const QString& downloadsDirectory, timespec runStart);

// The same over Vesk's own temporary and downloads folders.
int sweepDeadRuns(timespec runStart);

} // namespace PodcastLeftoverSweep

} // namespace vesk
