#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// One mounted file system where a user may keep music to carry around.
struct VeskMountedVolume {
    QString mountPoint;
    QString name;
    // The block device ("/dev/sdb1"), as the mount table names it.
    QString device;
    QString fileSystemType;
    bool readOnly = false;
    // Whether the drive or its medium can be taken out, and whether the
    // system can eject it; empty when nothing tells.
    std::optional<bool> removable;
    std::optional<bool> ejectable;
};

// The volumes mounted below /media, /run/media or /mnt. What is removable or
// ejectable comes from UDisks2 on the system bus, which also hides volumes
// (HintIgnore, HintSystem); without UDisks2's answer for a volume, from
// "removable" of its block device (or of the disk holding the partition) in
// sysfs.
class VeskMountedVolumes {
public:
    // A mounted file system as the mount table lists it.
    struct MountEntry {
        QString mountPoint;
        QString device;
        QString fileSystemType;
        QString name;
        bool readOnly = false;
    };

    // Where the answers come from; tests give their own.
    struct Sources {
        // The bus UDisks2 is asked on; the system bus when unset.
        std::optional<QDBusConnection> systemBus;
        // The folder holding one entry per block device.
        QString sysfsBlockRoot = QStringLiteral("/sys/class/block");
        // The mounted file systems, in order; QStorageInfo's when unset.
        std::function<QList<MountEntry>()> mounts;
    };

    // The volumes in the mount table's order, hidden ones left out. Never
    // fails; blocks for at most a couple of seconds on a silent bus.
    static QList<VeskMountedVolume> list(const Sources& sources);
    static QList<VeskMountedVolume> list();

    // Whether `mountPoint` lies below /media, /run/media or /mnt.
    static bool isBelowRemovableMediaFolders(const QString& mountPoint);
};

} // namespace vesk
