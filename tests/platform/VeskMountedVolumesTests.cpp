/*
 * Checks which mounts are listed as volumes and what is said about removing them, without touching
 * the machine's own devices. The listing gets a fixed mount table, a folder tree shaped like sysfs
 * and, in two tests, a UDisks2 service on a private bus. The same mounts are listed with and
 * without that service, so the difference between the expectations shows which facts come from it.
 * The listing's bus call blocks the test's thread, which is why the service needs its own.
 */
#include "platform/VeskMountedVolumes.h"

#include "support/PrivateDBus.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"
#include "support/WholeFile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace vesk;
using namespace vesk::test;

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;
// The aliases are needed here: a macro would take the comma inside QMap<QString, QVariantMap> as a
// break between two arguments.
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace {

const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");

// A stand-in for UDisks2: answers GetManagedObjects with a fixed set of
// objects, on a thread of its own so that a blocking call reaches it.
class FakeUDisks {
public:
    // Returns only after the name has been asked for on the service's thread, so registered()
    // gives the final answer at once.
    FakeUDisks(const QString& busAddress, ManagedObjects objects) : m_objects(std::move(objects))
    {
        // Qt D-Bus can marshal these types only once they are registered, so this comes before any
        // reply is sent. The list of byte arrays carries the MountPoints property.
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ManagedObjects>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        m_thread.start();
        m_context = new QObject;
        // The context object must belong to the new thread before the blocking call below. If it
        // still belonged to the calling thread, that call would wait for itself and deadlock.
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(m_context, [this, busAddress] {
            m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, "fake-udisks"));
            // Created on the service's thread, so the object belongs to it and its messages are
            // handled there while the test's thread waits.
            m_object = std::make_unique<Object>(this);
            m_bus->registerVirtualObject("/org/freedesktop/UDisks2", m_object.get());
            // The name is taken last: whoever sees the service on the bus also finds its object.
            m_registered = m_bus->registerService("org.freedesktop.UDisks2");
        }, Qt::BlockingQueuedConnection);
    }
    ~FakeUDisks()
    {
        // Taken down on the thread that built it: the object leaves the bus before it is deleted,
        // and the connection is closed by name. The thread is stopped only afterwards, since a
        // blocking call to a stopped thread would never return.
        QMetaObject::invokeMethod(m_context, [this] {
            m_bus->unregisterObject("/org/freedesktop/UDisks2");
            m_object.reset();
            QDBusConnection::disconnectFromBus("fake-udisks");
            m_bus.reset();
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        // Deleted after the wait, when no event of that thread can still be using it.
        delete m_context;
    }
    bool registered() const { return m_registered; }
    int calls() const { return m_calls; }

private:
    class Object : public QDBusVirtualObject {
    public:
        explicit Object(FakeUDisks* owner) : m_owner(owner) { }
        QString introspect(const QString&) const override { return {}; }
        // Returning false tells Qt D-Bus that the call was not handled. Only GetManagedObjects is
        // counted, and neither its path nor its interface is looked at.
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            if (message.member() != QLatin1String("GetManagedObjects"))
                return false;
            ++m_owner->m_calls;
            connection.send(message.createReply(QVariant::fromValue(m_owner->m_objects)));
            return true;
        }

    private:
        FakeUDisks* m_owner;
    };

    ManagedObjects m_objects;
    QThread m_thread;
    QObject* m_context = nullptr;
    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<Object> m_object;
    // A plain bool is enough, because it is written while the constructor waits in its blocking
    // call.
    bool m_registered = false;
    // Raised on the service's thread and read on the test's, hence atomic.
    std::atomic<int> m_calls{0};
};

// UDisks2 sends paths as byte arrays that include the closing NUL. QByteArray(text) does not count
// one in its size, so it is appended as a real byte.
QByteArray nulTerminated(const char* text)
{
    return QByteArray(text) + '\0';
}

// A block device with a file system mounted at `mountPoint` on `drive`.
InterfaceMap filesystem(const char* device, const char* mountPoint, const QString& drive, bool ignore = false,
    bool system = false)
{
    // Drive holds the object path under which the drive stands in the same reply; that is the only
    // tie between a volume and its Removable and Ejectable flags.
    return {
        {kBlock,
            {{"Device", nulTerminated(device)}, {"Drive", QVariant::fromValue(QDBusObjectPath(drive))},
                {"HintIgnore", ignore}, {"HintSystem", system}}},
        {kFilesystem, {{"MountPoints", QVariant::fromValue(QList<QByteArray>{nulTerminated(mountPoint)})}}},
    };
}

// MediaRemovable stays false, so a removable volume in these tests owes it to the Removable flag
// alone.
InterfaceMap drive(bool removable, bool ejectable)
{
    return {{kDrive, {{"Removable", removable}, {"MediaRemovable", false}, {"Ejectable", ejectable}}}};
}

// sysfs as the kernel lays it out: a disk with "removable", its partition
// below it, and a link per block device in the class folder.
QString fakeSysfs()
{
    const QString root = makeScratchFolder("sysfs");
    const auto disk = [&](const QString& name, const char* removable, const QStringList& partitions) {
        QDir().mkpath(root + "/devices/" + name);
        writeWholeFile(root + "/devices/" + name + "/removable", QByteArray(removable) + "\n");
        QDir().mkpath(root + "/class/block");
        // The target is relative to the link's folder: from class/block, two steps up lead to the
        // root and then down into devices.
        QFile::link("../../devices/" + name, root + "/class/block/" + name);
        for (const QString& partition : partitions) {
            QDir().mkpath(root + "/devices/" + name + "/" + partition);
            // A partition gets no "removable" file of its own; the flag lies one folder up, with
            // its disk.
            writeWholeFile(root + "/devices/" + name + "/" + partition + "/partition", "1\n");
            QFile::link("../../devices/" + name + "/" + partition, root + "/class/block/" + partition);
        }
    };
    // sdz says 0 here although its UDisks2 drive says removable, so /dev/sdz1 shows which source
    // wins. The devices sdy1, sdv1, sdu1 and sdt1 have no entry at all, which makes them unknown
    // to sysfs.
    disk("sdx", "1", {"sdx1"});
    disk("sdw", "0", {});
    disk("sdz", "0", {"sdz1"});
    return root + "/class/block";
}

// The last field is the read-only flag. /dev/sdz1 is mounted twice, and only the mount below
// /media may be listed. /mnt itself is no volume, though folders below it are.
QList<VeskMountedVolumes::MountEntry> mountTable()
{
    return {
        {"/", "/dev/vda", "ext4", "root", false},
        {"/home/u/stick", "/dev/sdz1", "vfat", "NOT BELOW MEDIA", false},
        {"/media/u/STICK", "/dev/sdz1", "vfat", "STICK", false},
        {"/run/media/u/PHONE", "/dev/sdy1", "exfat", "PHONE", false},
        {"/media/u/SYSTEM", "/dev/sdv1", "ext4", "SYSTEM", false},
        {"/mnt/ignored", "/dev/sdu1", "ext4", "ignored", false},
        {"/media/u/CARD", "/dev/sdt1", "vfat", "CARD", true},
        {"/mnt/plain", "/dev/sdx1", "vfat", "plain", false},
        {"/mnt/fixed", "/dev/sdw", "ext4", "fixed", false},
        {"/mnt", "/dev/sds", "ext4", "the folder itself", false},
    };
}

ManagedObjects udisksObjects()
{
    // Drive A is removable, B ejectable and C both. Only the two volumes with a hint use C, so
    // they are hidden by the hint and not for want of a removable drive. sdx1 and sdw are left
    // out, to be answered by sysfs.
    const QString driveA = "/org/freedesktop/UDisks2/drives/A";
    const QString driveB = "/org/freedesktop/UDisks2/drives/B";
    const QString driveC = "/org/freedesktop/UDisks2/drives/C";
    return {
        {QDBusObjectPath(driveA), drive(true, false)},
        {QDBusObjectPath(driveB), drive(false, true)},
        {QDBusObjectPath(driveC), drive(true, true)},
        {QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdz1"),
            filesystem("/dev/sdz1", "/media/u/STICK", driveA)},
        {QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdy1"),
            filesystem("/dev/sdy1", "/run/media/u/PHONE", driveB)},
        {QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdv1"),
            filesystem("/dev/sdv1", "/media/u/SYSTEM", driveC, false, true)},
        {QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdu1"),
            filesystem("/dev/sdu1", "/mnt/ignored", driveC, true, false)},
        {QDBusObjectPath("/org/freedesktop/UDisks2/block_devices/sdt1"),
            filesystem("/dev/sdt1", "/media/u/CARD", driveA)},
    };
}

// An empty optional means that no source could tell, which is not the same as false.
struct Expected {
    QString mountPoint;
    std::optional<bool> removable;
    std::optional<bool> ejectable;
    bool readOnly;
};

void expectVolumes(const QList<VeskMountedVolume>& volumes, const QList<Expected>& expected)
{
    // Stops here on a wrong count, before the loop indexes both lists. It leaves only this
    // function; the calling test goes on. Order counts too, as entries are compared by position.
    ASSERT_EQ(volumes.size(), expected.size());
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        SCOPED_TRACE(expected.at(i).mountPoint.toStdString());
        EXPECT_EQ(volumes.at(i).mountPoint, expected.at(i).mountPoint);
        EXPECT_EQ(volumes.at(i).removable, expected.at(i).removable);
        EXPECT_EQ(volumes.at(i).ejectable, expected.at(i).ejectable);
        EXPECT_EQ(volumes.at(i).readOnly, expected.at(i).readOnly);
    }
}

} // namespace

TEST(VeskMountedVolumesTest, UDisksTellsWhatIsRemovableAndHidesSystemVolumesElseSysfs)
{
    PrivateDBus daemon;
    ASSERT_TRUE(daemon.isRunning()) << daemon.errorText().toStdString();
    FakeUDisks udisks(daemon.address(), udisksObjects());
    ASSERT_TRUE(udisks.registered());

    VeskMountedVolumes::Sources sources;
    // Connection names are shared by the whole process, so each test takes its own and closes it
    // by that name at the end.
    sources.systemBus = QDBusConnection::connectToBus(daemon.address(), "volumes-client");
    sources.sysfsBlockRoot = fakeSysfs();
    sources.mounts = mountTable;
    // STICK is removable by its drive although sysfs says 0. SYSTEM and ignored are hidden by
    // their hints. plain and fixed are unknown to UDisks2 and take the answer of sysfs, which says
    // nothing about ejecting.
    expectVolumes(VeskMountedVolumes::list(sources), {
        {"/media/u/STICK", true, false, false},
        {"/run/media/u/PHONE", false, true, false},
        {"/media/u/CARD", true, false, true},
        {"/mnt/plain", true, std::nullopt, false},
        {"/mnt/fixed", false, std::nullopt, false},
    });
    // One call answers for the whole list, not one for each mount.
    EXPECT_EQ(udisks.calls(), 1);
    QDBusConnection::disconnectFromBus("volumes-client");
}

TEST(VeskMountedVolumesTest, WithoutUDisksSysfsAloneDecides)
{
    PrivateDBus daemon;
    ASSERT_TRUE(daemon.isRunning()) << daemon.errorText().toStdString();
    VeskMountedVolumes::Sources sources;
    // The bus runs, but nobody owns the UDisks2 name on it.
    sources.systemBus = QDBusConnection::connectToBus(daemon.address(), "volumes-client-alone");
    sources.sysfsBlockRoot = fakeSysfs();
    sources.mounts = mountTable;
    const QList<VeskMountedVolume> volumes = VeskMountedVolumes::list(sources);
    // STICK now follows the 0 of its disk sdz. SYSTEM and ignored appear because the hints that
    // hid them came from UDisks2, and devices without a sysfs entry stay unknown.
    expectVolumes(volumes, {
        {"/media/u/STICK", false, std::nullopt, false},
        {"/run/media/u/PHONE", std::nullopt, std::nullopt, false},
        {"/media/u/SYSTEM", std::nullopt, std::nullopt, false},
        {"/mnt/ignored", std::nullopt, std::nullopt, false},
        {"/media/u/CARD", std::nullopt, std::nullopt, true},
        {"/mnt/plain", true, std::nullopt, false},
        {"/mnt/fixed", false, std::nullopt, false},
    });
    QDBusConnection::disconnectFromBus("volumes-client-alone");
}

TEST(VeskMountedVolumesTest, AsksTheSystemBusNamedByTheEnvironment)
{
    PrivateDBus daemon;
    ASSERT_TRUE(daemon.isRunning()) << daemon.errorText().toStdString();
    FakeUDisks udisks(daemon.address(), udisksObjects());
    // sources.systemBus is left as it is by default, so the listing has to find the bus through
    // this variable.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", daemon.address().toUtf8());
    VeskMountedVolumes::Sources sources;
    sources.sysfsBlockRoot = fakeSysfs();
    sources.mounts = mountTable;
    const QList<VeskMountedVolume> volumes = VeskMountedVolumes::list(sources);
    // Unset before the first assertion, so that a failure cannot leave the variable to later
    // tests.
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_FALSE(volumes.isEmpty());
    EXPECT_EQ(volumes.constFirst().mountPoint, "/media/u/STICK");
    EXPECT_EQ(volumes.constFirst().removable, true);
    EXPECT_EQ(udisks.calls(), 1);
}

TEST(VeskMountedVolumesTest, OnlyMountsBelowTheMediaFolders)
{
    // A media folder is not below itself, with or without a slash at its end. /mediax only shares
    // a prefix, and /mnt/../etc is judged by where it leads.
    struct Case {
        const char* path;
        bool below;
    } cases[] = {{"/media/u/STICK", true}, {"/run/media/u/X", true}, {"/mnt/x", true}, {"/mnt", false},
        {"/media", false}, {"/mnt/", false}, {"/mediax/y", false}, {"/home/u/media/x", false}, {"/mnt/../etc", false}};
    for (const Case& c : cases)
        EXPECT_EQ(VeskMountedVolumes::isBelowRemovableMediaFolders(c.path), c.below) << c.path;
}
