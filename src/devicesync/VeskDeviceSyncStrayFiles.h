#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace vesk {

// The hidden files a synchronization writes before it commits them: a
// track's temporary in its destination's folder (".vesk-sync-<UUID>.<ext>"),
// a converter's own staging file beside it, and the playlist's temporary in
// the volume folder (".vesk-playlist-<UUID>.m3u8"); and the empty files
// that test what the target allows, in the "Vesk Music" folder itself
// (".vesk-probe-<UUID>" and ".vesk-probe-<UUID>-?").
inline constexpr const char* kSyncTrackStagingPrefix = ".vesk-sync-";
inline constexpr const char* kSyncPlaylistStagingPrefix = ".vesk-playlist-";
inline constexpr const char* kSyncProbePrefix = ".vesk-probe-";

// One visible regular file met by `forEachVisibleFile`.
struct VeskDeviceSyncFileEntry {
    // Path below the walked root, levels joined by "/".
    QString relativePath;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The open folder holding the file and the file's name in it: a removal
    // goes through them (unlinkat), never through a path that a link put in
    // place meanwhile could lead elsewhere.
    int folderDescriptor = -1;
    QByteArray name;
};

// Walks the regular files below `root` (a real folder), skipping every name
// that begins with "." and what lies below it, never following a symbolic
// link and never descending more than 64 levels. `visit` returns false to
// stop the walk. Returns false when `root` could not be opened.
bool forEachVisibleFile(const QString& root, const std::function<bool(const VeskDeviceSyncFileEntry&)>& visit);

// Removes the file a walk met, through its folder, only while its name still
// holds that regular file; false when it did not go (changed, vanished, or
// the removal failed).
bool removeWalkedFile(const VeskDeviceSyncFileEntry& entry);

// Removes the temporaries that synchronizations which died left behind: a
// track's or a converter's below `root` (every folder, hidden ones too, no
// link followed), a target probe's directly in `root`, the playlist's
// directly in `volume`. Only regular files
// whose whole name has the form a run gives them go; nothing else, hidden or
// not, is touched. The caller holds the volume alone (DeviceSyncRunLock), so
// that no live run's temporary is among them. Returns how many went.
int removeSyncLeftovers(const QString& volume, const QString& root);

} // namespace vesk
