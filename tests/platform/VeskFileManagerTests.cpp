/*
 * Checks that showing a file reaches the desktop's file manager over D-Bus with a properly encoded
 * address, and that it fails when there is no bus. A fake file manager on one connection to a
 * private bus records the calls which VeskFileManager sends from another.
 */
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include "platform/dbus/VeskFileManager.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A file manager that remembers what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public Q_SLOTS:
    // QtDBus exports the slot under its own name and argument types, so both must match what the
    // caller sends.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

TEST(VeskFileManager, AsksTheFileManagerToShowTheFileSelected)
{
    test::PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    QDBusConnection desktop = QDBusConnection::connectToBus(bus.address(), QStringLiteral("desktop"));
    QDBusConnection player = QDBusConnection::connectToBus(bus.address(), QStringLiteral("player"));
    FakeFileManager fileManager;
    // The object is registered before the service name, so whoever sees the name can already reach
    // the object.
    ASSERT_TRUE(desktop.registerObject(VeskFileManager::kPath, &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService(VeskFileManager::kService));

    ASSERT_TRUE(VeskFileManager(player).showItem(QStringLiteral("/music/Live at #1 (2001).flac")).ok());
    ASSERT_TRUE(test::waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    // The space becomes %20 and the # becomes %23, since a bare # would start a URL fragment and
    // cut the path short. Parentheses stay as they are.
    EXPECT_EQ(fileManager.shown.first(),
        QStringList{QStringLiteral("file:///music/Live%20at%20%231%20(2001).flac")});

    QDBusConnection::disconnectFromBus(desktop.name());
    QDBusConnection::disconnectFromBus(player.name());
}

TEST(VeskFileManager, FailsWithoutABus)
{
    // No socket exists at this path, so the connection object is there but not connected.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
        QStringLiteral("none"));
    EXPECT_FALSE(VeskFileManager(none).showItem(QStringLiteral("/music/a.flac")).ok());
    QDBusConnection::disconnectFromBus(none.name());
}

} // namespace
} // namespace vesk

#include "VeskFileManagerTests.moc"
