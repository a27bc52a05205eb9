/*
 * Lists the file systems mounted below the removable-media folders and finds out for each whether
 * it can be taken out or ejected. The mount list is filtered first; only if something is left is
 * UDisks2 asked, once, for all its objects. Its answers are indexed by mount point and by device,
 * so that each candidate is matched by lookup. A volume without drive flags from UDisks2 falls
 * back to the flag files in sysfs. A failure in either source becomes an empty answer, not an
 * error, so a list still comes back.
 */
#include "VeskMountedVolumes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QStorageInfo>
#include <QVariantMap>

namespace vesk {

namespace {

// The bus call blocks its thread, so this is the longest wait for a service that does not reply.
constexpr int kBusTimeoutMilliseconds = 2000;
const QString kUDisksService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QString, InterfaceMap>;

// What UDisks2 says of one mounted file system.
struct UDisksAnswer {
    bool hidden = false;
    // Both flags are set together, when the block device's drive is found; empty means unknown,
    // which is not the same as false.
    std::optional<bool> removable;
    std::optional<bool> ejectable;
};

// A NUL-terminated byte string as UDisks2 sends paths.
QString pathFromBytes(QByteArray bytes)
{
    // The ending NUL would stay part of the QString and make every later lookup by path miss: the
    // 9 bytes of "/media/a" with its NUL become 8. Bytes without a NUL pass unchanged.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return QFile::decodeName(bytes);
}

// An array of byte strings nested in a property map arrives as a QDBusArgument still to be read; a
// list already converted is taken as it is. Anything else, such as a missing property, gives an
// empty list.
QList<QByteArray> byteStrings(const QVariant& value)
{
    QList<QByteArray> strings;
    if (value.canConvert<QDBusArgument>()) {
        // Held const because the non-const begin and end calls of QDBusArgument are for writing an
        // argument, not for reading one.
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QByteArray bytes;
            argument >> bytes;
            strings.append(bytes);
        }
        argument.endArray();
    } else if (value.canConvert<QList<QByteArray>>()) {
        strings = value.value<QList<QByteArray>>();
    }
    return strings;
}

// A missing property gives an empty string; looked up among the managed objects it then finds no
// interfaces.
QString objectPath(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// Empty when the bus is not connected, the call fails or times out, or the reply has another
// shape; udisksAnswers() then answers nothing for any volume.
std::optional<ManagedObjects> managedObjects(QDBusConnection& bus)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kUDisksService, QStringLiteral("/org/freedesktop/UDisks2"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    // The loops below read exactly this shape: object path, then interface name, then property
    // name, then value. A reply of another signature must not reach them.
    if (argument.currentSignature() != QLatin1String("a{oa{sa{sv}}}"))
        return std::nullopt;
    ManagedObjects objects;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        InterfaceMap interfaces;
        argument.beginMapEntry();
        argument >> path;
        argument.beginMap();
        while (!argument.atEnd()) {
            QString name;
            QVariantMap properties;
            argument.beginMapEntry();
            argument >> name >> properties;
            argument.endMapEntry();
            interfaces.insert(name, properties);
        }
        argument.endMap();
        argument.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    argument.endMap();
    return objects;
}

// UDisks2's answers keyed by mount point and by device path.
struct UDisksAnswers {
    QHash<QString, UDisksAnswer> byMountPoint;
    QHash<QString, UDisksAnswer> byDevice;
};

// A volume is described by two objects: its block device, and the drive that device points to by
// path. Both come from the same reply, so following the path costs no further bus call.
UDisksAnswers udisksAnswers(QDBusConnection& bus)
{
    UDisksAnswers answers;
    const std::optional<ManagedObjects> objects = managedObjects(bus);
    if (!objects)
        return answers;
    for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
        const InterfaceMap& interfaces = it.value();
        // Block devices without a file system, such as a whole disk holding only partitions, have
        // nothing that could be mounted.
        if (!interfaces.contains(kBlockInterface) || !interfaces.contains(kFilesystemInterface))
            continue;
        const QVariantMap block = interfaces.value(kBlockInterface);
        UDisksAnswer answer;
        // A missing property reads as false here, so a volume is hidden only when UDisks2 says so.
        answer.hidden = block.value(QStringLiteral("HintIgnore")).toBool()
            || block.value(QStringLiteral("HintSystem")).toBool();
        const InterfaceMap drive = objects->value(objectPath(block.value(QStringLiteral("Drive"))));
        if (drive.contains(kDriveInterface)) {
            const QVariantMap properties = drive.value(kDriveInterface);
            answer.removable = properties.value(QStringLiteral("Removable")).toBool()
                || properties.value(QStringLiteral("MediaRemovable")).toBool();
            answer.ejectable = properties.value(QStringLiteral("Ejectable")).toBool();
        }
        const QVariantMap filesystem = interfaces.value(kFilesystemInterface);
        // One file system can be mounted at several places, and each gets the same answer. The key
        // is cleaned the same way as the mount point in list(), or the two would not match.
        for (const QByteArray& mountPoint : byteStrings(filesystem.value(QStringLiteral("MountPoints"))))
            answers.byMountPoint.insert(QDir::cleanPath(pathFromBytes(mountPoint)), answer);
        // The two names can differ when one is a symbolic link, and the mount table may use
        // either, so both become keys.
        for (const char* key : {"Device", "PreferredDevice"}) {
            const QString device = pathFromBytes(block.value(QLatin1String(key)).toByteArray());
            if (!device.isEmpty())
                answers.byDevice.insert(device, answer);
        }
    }
    return answers;
}

// The file holds "1" or "0" and a line break, which is trimmed. An unreadable file or other text
// gives empty, so the caller can look elsewhere.
std::optional<bool> readFlag(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(16).trimmed();
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    return std::nullopt;
}

// "removable" of the block device, or of the disk that holds the partition.
std::optional<bool> sysfsRemovable(const QString& blockRoot, const QString& device)
{
    // Network shares and virtual file systems have sources that are not device nodes, so sysfs has
    // no entry for them.
    if (!device.startsWith(QLatin1String("/dev/")))
        return std::nullopt;
    // Entries in sysfs carry the kernel's name, so a link such as /dev/mapper/music is followed
    // first, for example to dm-0. If the node cannot be resolved, its own last part is used.
    const QString resolved = QFileInfo(device).canonicalFilePath();
    const QString name = QFileInfo(resolved.isEmpty() ? device : resolved).fileName();
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        return std::nullopt;
    const QString entry = blockRoot + QLatin1Char('/') + name;
    // This tests whether a flag was read, not its value: a "0" is returned as false and ends the
    // search.
    if (const std::optional<bool> own = readFlag(entry + QStringLiteral("/removable")))
        return own;
    if (!QFileInfo::exists(entry + QStringLiteral("/partition")))
        return std::nullopt;
    // The entry is a link into the device tree, where a partition's folder lies inside its disk's:
    // sdb1 resolves to a path ending in sdb/sdb1, and its parent sdb holds the "removable" file.
    const QString real = QFileInfo(entry).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    return readFlag(QFileInfo(real).path() + QStringLiteral("/removable"));
}

QList<VeskMountedVolumes::MountEntry> systemMounts()
{
    QList<VeskMountedVolumes::MountEntry> entries;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady())
            continue;
        VeskMountedVolumes::MountEntry entry;
        entry.mountPoint = storage.rootPath();
        entry.device = QString::fromLocal8Bit(storage.device());
        entry.fileSystemType = QString::fromUtf8(storage.fileSystemType());
        entry.name = storage.displayName();
        entry.readOnly = storage.isReadOnly();
        entries.append(entry);
    }
    return entries;
}

} // namespace

bool VeskMountedVolumes::isBelowRemovableMediaFolders(const QString& mountPoint)
{
    // Cleaning comes first so that "/media/../home" is judged as "/home". The slash ending each
    // prefix keeps out "/mediafiles" and "/media" itself.
    const QString path = QDir::cleanPath(mountPoint);
    for (const char* parent : {"/media/", "/run/media/", "/mnt/"}) {
        if (path.startsWith(QLatin1String(parent)) && path.size() > qsizetype(qstrlen(parent)))
            return true;
    }
    return false;
}

QList<VeskMountedVolume> VeskMountedVolumes::list()
{
    return list(Sources());
}

QList<VeskMountedVolume> VeskMountedVolumes::list(const Sources& sources)
{
    QList<VeskMountedVolume> volumes;
    const QList<MountEntry> mounts = sources.mounts ? sources.mounts() : systemMounts();
    QList<MountEntry> candidates;
    for (const MountEntry& mount : mounts) {
        if (isBelowRemovableMediaFolders(mount.mountPoint))
            candidates.append(mount);
    }
    // With no candidate the bus is not touched, so the common case cannot wait for the timeout.
    if (candidates.isEmpty())
        return volumes;

    QDBusConnection bus = sources.systemBus ? *sources.systemBus : QDBusConnection::systemBus();
    const UDisksAnswers answers = udisksAnswers(bus);
    for (const MountEntry& mount : candidates) {
        VeskMountedVolume volume;
        volume.mountPoint = QDir::cleanPath(mount.mountPoint);
        volume.name = mount.name;
        volume.device = mount.device;
        volume.fileSystemType = mount.fileSystemType;
        volume.readOnly = mount.readOnly;
        const auto byMount = answers.byMountPoint.constFind(volume.mountPoint);
        const auto byDevice = answers.byDevice.constFind(mount.device);
        // The mount point is the closer match and wins; the device serves when UDisks2 did not
        // list that mount point. The pointer leads into `answers`, which stays unchanged during
        // the loop.
        const UDisksAnswer* answer = byMount != answers.byMountPoint.cend() ? &*byMount
            : byDevice != answers.byDevice.cend()                            ? &*byDevice
                                                                              : nullptr;
        if (answer && answer->hidden)
            continue;
        // These test whether the flags are present: a drive that reports false for both is still
        // an answer and keeps sysfs from being asked.
        if (answer && (answer->removable || answer->ejectable)) {
            volume.removable = answer->removable;
            volume.ejectable = answer->ejectable;
        } else {
            // Sysfs tells only about removal, so `ejectable` stays empty on this way.
            volume.removable = sysfsRemovable(sources.sysfsBlockRoot, mount.device);
        }
        volumes.append(volume);
    }
    return volumes;
}

} // namespace vesk
