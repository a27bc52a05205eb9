#pragma once

#include <QString>

#include <stop_token>

namespace vesk {

// Tells the synchronization runs of one volume apart from the leftovers of
// runs that died. Every live run holds a shared flock(2) on the volume's
// "Vesk Music" folder for as long as it writes; a run that can lock the
// folder exclusively at its start is the only live one, so every hidden
// file a run writes that is there already was left by a run that died. The
// lock belongs to the open folder, so it ends with its process however that
// process ends, and it tells two runs of one process apart as well.
//
//   DeviceSyncRunLock lock(root, stop);
//   if (lock.isAlone())
//       removeSyncLeftovers(volume, root); // no other run can start writing
//   lock.share(stop);                      // now other runs may join
//
// Where the folder cannot be locked (a file system without flock) no run is
// ever alone: leftovers stay rather than a live run's file going.
class DeviceSyncRunLock {
public:
    // Opens `root` (a real folder, not followed through a link) and locks it
    // exclusively when no other run holds it; otherwise waits, while `stop`
    // allows, for its shared hold.
    DeviceSyncRunLock(const QString& root, std::stop_token stop);
    ~DeviceSyncRunLock();
    DeviceSyncRunLock(const DeviceSyncRunLock&) = delete;
    DeviceSyncRunLock& operator=(const DeviceSyncRunLock&) = delete;

    // Whether this run holds the folder exclusively: no other live run writes
    // below it, and none starts until `share`.
    bool isAlone() const { return m_alone; }
    // Trades the exclusive lock for a shared one, waiting (while `stop`
    // allows) for a run that took the folder alone meanwhile to share it too.
    void share(std::stop_token stop);

private:
    void waitForShared(std::stop_token stop);

    int m_descriptor = -1;
    bool m_alone = false;
};

} // namespace vesk
