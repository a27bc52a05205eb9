#pragma once

#include "MusicLibrarySnapshot.h"

#include <core/VeskError.h>

#include <QUuid>

#include <functional>
#include <optional>

namespace vesk {

// What loading found.
struct MusicLibraryLoadResult {
    // The stored library as read, not yet sanitized; absent when no copy of
    // the file could be used.
    std::optional<MusicLibrarySnapshot> snapshot;
    // A file (or its backup) is there but could not be used: damaged, too
    // large, not a regular file, or of a newer format. It is kept and set
    // aside, never overwritten, when the library is next written.
    bool unusableFileFound = false;
};

// Where the library is kept.
class MusicLibraryRepository {
public:
    virtual ~MusicLibraryRepository() = default;

    // Reads the stored library (main thread, once, at start-up).
    virtual MusicLibraryLoadResult load() = 0;
    // Hands a snapshot to the background writer and returns at once; the
    // newest snapshot wins.
    virtual void enqueue(const MusicLibrarySnapshot& snapshot, const QUuid& token) = 0;
    // Writes before it returns (the flush at quit); true when the snapshot is
    // on disk.
    virtual bool writeSynchronously(const MusicLibrarySnapshot& snapshot, const QUuid& token) = 0;
    // Told about each failed write, on the writer's thread.
    virtual void setWriteFailureObserver(std::function<void(const VeskError&)> observer) = 0;
    // Runs `done` on the writer's thread once every snapshot handed over
    // before has been written, told whether the last write reached the disk.
    // A repository that writes nothing in the background calls it at once.
    virtual void afterQueuedWrites(std::function<void(bool saved)> done) { done(true); }
};

} // namespace vesk
