/*
 * Checks how the player reserves a sound card over D-Bus, on a private bus with a fake sound
 * server as the other party. The fixture opens two connections: the reservation acts through
 * `player`, while `observer` looks from outside at who owns the card's service name. The tests
 * cover a server that gives way, one that refuses, a card nobody holds and a connection that has
 * no bus.
 */
#include "support/ReserveDeviceTestBus.h"

#include "platform/dbus/VeskDeviceReservation.h"

#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <gtest/gtest.h>

#include <cerrno>

namespace vesk {
namespace {

using test::FakeSoundServer;
using test::ownerOf;

constexpr int kCard = 2;

class VeskDeviceReservationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString(); }

    ~VeskDeviceReservationTest() override
    {
        // Qt keeps connections by name for the whole process, so the next test could otherwise be
        // handed this one, tied to a bus that is gone.
        QDBusConnection::disconnectFromBus(player.name());
        QDBusConnection::disconnectFromBus(observer.name());
    }

    // Declared before the connections because their initialisers use its address; it is also
    // destroyed after them.
    test::PrivateDBus bus;
    QDBusConnection player = QDBusConnection::connectToBus(bus.address(), QStringLiteral("player"));
    QDBusConnection observer = QDBusConnection::connectToBus(bus.address(), QStringLiteral("observer"));
    const QString service = VeskDeviceReservation::serviceName(kCard);
};

TEST_F(VeskDeviceReservationTest, takesTheCardFromAWillingServerAndGivesItBack)
{
    FakeSoundServer server(bus.address(), kCard, true);
    // The server must own the name before the player asks, or acquire would find a free card and
    // no release request would be sent.
    ASSERT_EQ(ownerOf(observer, service), server.uniqueName());

    VeskDeviceReservation reservation(player, kCard, QStringLiteral("USB DAC"));
    ASSERT_TRUE(reservation.acquire().ok());
    EXPECT_TRUE(reservation.isHeld());
    EXPECT_EQ(server.releaseRequests(), 1);
    EXPECT_EQ(server.lastRequestPriority(), VeskDeviceReservation::kPriority);
    EXPECT_EQ(ownerOf(observer, service), player.baseService());

    // While held, others are told no.
    QDBusMessage request = QDBusMessage::createMethodCall(service,
        VeskDeviceReservation::objectPath(kCard), QStringLiteral("org.freedesktop.ReserveDevice1"),
        QStringLiteral("RequestRelease"));
    // The priority must be a 32-bit integer, as that type is part of the D-Bus call's signature.
    request << qint32(100);
    // Sent without blocking, because the reservation that has to answer lives in this same
    // process.
    QDBusPendingCall pending = observer.asyncCall(request);
    ASSERT_TRUE(test::waitUntil([&] { return pending.isFinished(); }));
    ASSERT_FALSE(pending.isError()) << pending.error().message().toStdString();
    EXPECT_FALSE(pending.reply().arguments().value(0).toBool());

    ASSERT_TRUE(reservation.release().ok());
    EXPECT_FALSE(reservation.isHeld());
    // The server notices the free name and takes its card back. The bus may
    // show the new owner before the server's own call has returned.
    EXPECT_TRUE(test::waitUntil([&] { return ownerOf(observer, service) == server.uniqueName(); }));
    EXPECT_TRUE(test::waitUntil([&] { return server.acquisitions() == 2; }));
}

TEST_F(VeskDeviceReservationTest, aServerThatDeclinesKeepsTheCard)
{
    FakeSoundServer server(bus.address(), kCard, false);
    VeskDeviceReservation reservation(player, kCard, QStringLiteral("USB DAC"));
    const VeskStatus status = reservation.acquire();
    ASSERT_FALSE(status.ok());
    // The refusal comes back as a negative errno value.
    EXPECT_EQ(status.error().code, -EBUSY);
    EXPECT_FALSE(status.error().message.isEmpty());
    EXPECT_FALSE(reservation.isHeld());
    EXPECT_EQ(ownerOf(observer, service), server.uniqueName());
}

TEST_F(VeskDeviceReservationTest, aFreeCardIsTakenWithoutAskingAndWithoutABusNothingIsNeeded)
{
    {
        // The inner scope destroys the reservation without a call to release, before the owner is
        // looked up again.
        VeskDeviceReservation reservation(player, kCard, QStringLiteral("USB DAC"));
        ASSERT_TRUE(reservation.acquire().ok());
        EXPECT_EQ(ownerOf(observer, service), player.baseService());
    }
    // Destroying the reservation gives the card back.
    EXPECT_TRUE(ownerOf(observer, service).isEmpty());

    // No connection was opened under this name, so it is not connected. Acquiring then succeeds
    // without holding anything, so an ok status alone does not mean the card is held.
    VeskDeviceReservation offline(QDBusConnection(QStringLiteral("not-connected")), kCard, QString());
    EXPECT_TRUE(offline.acquire().ok());
    EXPECT_FALSE(offline.isHeld());
}

} // namespace
} // namespace vesk
