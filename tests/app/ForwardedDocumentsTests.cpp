/*
 * Pins how file paths travel from one Vesk process to another. URLs are filtered into paths before
 * sending, filtered again on arrival and collected in a list that drops repeats. The plain tests
 * call these steps directly. The bus fixture puts receiver and sender on two connections in this
 * one process; the receiver must own the service name before a send can succeed, and it passes the
 * paths on through a signal.
 */
#include "app/ForwardedDocuments.h"
#include "app/OpenDocumentList.h"

#include "platform/dbus/VeskDocumentForwarding.h"

#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vesk {
namespace {

// The slash and each 'a' take one byte, so the UTF-8 length equals `bytes`, which must be at least
// 1.
QString pathOfBytes(qsizetype bytes)
{
    return QLatin1Char('/') + QString(bytes - 1, QLatin1Char('a'));
}

QStringList pathsOf(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(url.toLocalFile());
    return paths;
}

TEST(ForwardedDocuments, SecondaryForwardsSafeUniqueStandardizedPaths)
{
    // Three of the six survive: the first and third both clean up to /m/a.flac and are sent once,
    // the web URL is dropped, and 4096 bytes is the longest path accepted, so 4097 falls out.
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/m/x/../a.flac")),
        QUrl(QStringLiteral("https://example.com/a.mp3")), QUrl::fromLocalFile(QStringLiteral("/m/./a.flac")),
        QUrl::fromLocalFile(pathOfBytes(4096)), QUrl::fromLocalFile(pathOfBytes(4097)),
        QUrl::fromLocalFile(QStringLiteral("/m/b.flac"))};
    EXPECT_EQ(ForwardedDocuments::forwardablePaths(urls),
        (QStringList{QStringLiteral("/m/a.flac"), pathOfBytes(4096), QStringLiteral("/m/b.flac")}));
}

TEST(ForwardedDocuments, PrimaryReadsTheFirst2000SafePathsOnce)
{
    // The explicit length of 6 keeps the NUL inside the third path, where a plain C string would
    // end at it. These six entries yield one path, /m/a.flac, from its two spellings.
    QStringList paths = {QStringLiteral("relative/a.flac"), QString(), QString::fromUtf8("/m/a\0b", 6),
        pathOfBytes(4097), QStringLiteral("/m/x/../a.flac"), QStringLiteral("/m/a.flac")};
    for (int i = 0; i < 2500; ++i)
        paths.append(QStringLiteral("/m/%1.flac").arg(i));
    const QStringList taken = pathsOf(ForwardedDocuments::urlsFromForwardedPaths(paths));
    // The limit of 2000 counts entries read, not paths kept: the six above leave room for 1994
    // numbered ones, 0 to 1993, and give one result themselves.
    ASSERT_EQ(taken.size(), 1 + 1994);
    EXPECT_EQ(taken.first(), QStringLiteral("/m/a.flac"));
    EXPECT_EQ(taken.last(), QStringLiteral("/m/1993.flac"));
}

TEST(ForwardedDocuments, ExitWaitIsLimited)
{
    struct Case {
        double requested;
        long long expectedMs;
    };
    // Seconds become milliseconds held between 20 and 60000. Infinity and NaN give 650 instead,
    // while -3 is finite and is raised to 20.
    for (const Case& c : {Case{0.01, 20}, Case{0.025, 25}, Case{0.65, 650}, Case{90, 60000},
             Case{std::numeric_limits<double>::infinity(), 650}, Case{std::nan(""), 650}, Case{-3, 20}})
        EXPECT_EQ(ForwardedDocuments::exitWait(c.requested).count(), c.expectedMs) << c.requested;
}

TEST(ForwardedDocuments, ArgumentsBecomeAbsoluteFileURLs)
{
    // A relative argument is joined to the directory given second, and a file URL is
    // percent-decoded, so %20 becomes a space.
    EXPECT_EQ(pathsOf(ForwardedDocuments::urlsFromArguments(
                  {QStringLiteral("a.flac"), QStringLiteral("/m/b.flac"), QStringLiteral("file:///m/c%20d.flac")},
                  QStringLiteral("/home/u"))),
        (QStringList{QStringLiteral("/home/u/a.flac"), QStringLiteral("/m/b.flac"), QStringLiteral("/m/c d.flac")}));
}

TEST(OpenDocumentList, KeepsEachPathOnceUpToTheLimit)
{
    OpenDocumentList list;
    list.append({QUrl::fromLocalFile(QStringLiteral("/m/a.flac")), QUrl::fromLocalFile(QStringLiteral("/m/./a.flac")),
        QUrl(QStringLiteral("https://example.com/a.flac"))});
    EXPECT_EQ(pathsOf(list.urls()), QStringList{QStringLiteral("/m/a.flac")});
    list.append({QUrl::fromLocalFile(QStringLiteral("/m/a.flac"))});
    EXPECT_EQ(list.size(), 1);

    QList<QUrl> many;
    for (int i = 0; i < OpenDocumentList::kMaxEntries + 1; ++i)
        many.append(QUrl::fromLocalFile(QStringLiteral("/m/%1").arg(i)));
    // Without this the entry left from above would take a slot and the last path kept would be
    // /m/99998.
    list.clear();
    list.append(many);
    ASSERT_EQ(list.size(), OpenDocumentList::kMaxEntries);
    // Earlier entries win: of /m/0 to /m/100000 the last is refused, as 100000 are already held.
    EXPECT_EQ(list.urls().last().toLocalFile(), QStringLiteral("/m/99999"));
    EXPECT_EQ(list.take().size(), OpenDocumentList::kMaxEntries);
    EXPECT_TRUE(list.isEmpty());
    list.append({QUrl::fromLocalFile(QStringLiteral("/m/0"))});
    EXPECT_EQ(list.size(), 1) << "taking the list forgets its paths too";
}

TEST(VeskDocumentForwarding, OnlyTheSameUserIsAccepted)
{
    EXPECT_TRUE(VeskDocumentForwarding::acceptsCallerUid(1000u, 1000u));
    EXPECT_FALSE(VeskDocumentForwarding::acceptsCallerUid(1001u, 1000u));
    EXPECT_FALSE(VeskDocumentForwarding::acceptsCallerUid(0u, 1000u));
    EXPECT_FALSE(VeskDocumentForwarding::acceptsCallerUid(std::nullopt, 1000u));
}

TEST(VeskDocumentForwarding, PayloadNeedsANonEmptyStringArray)
{
    using VeskDocumentForwarding::pathsFromPayload;
    EXPECT_EQ(pathsFromPayload({{QStringLiteral("paths"), QStringList{QStringLiteral("/a")}}}),
        std::optional<QStringList>(QStringList{QStringLiteral("/a")}));
    EXPECT_EQ(pathsFromPayload({}), std::nullopt);
    EXPECT_EQ(pathsFromPayload({{QStringLiteral("paths"), QStringList{}}}), std::nullopt);
    EXPECT_EQ(pathsFromPayload({{QStringLiteral("paths"), QVariant::fromValue(QList<int>{1, 2})}}), std::nullopt);
    // QVariant can convert a string to a one-entry list, so a mere conversion would let this
    // payload through.
    EXPECT_EQ(pathsFromPayload({{QStringLiteral("paths"), QStringLiteral("/a")}}), std::nullopt);
}

// The receiver and a sender on a private bus.
class DocumentForwardingOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
    }
    void TearDown() override
    {
        // The receiver goes while its connection is still registered. Connection names are
        // process-wide, so both are removed for the next test to connect afresh to its own bus.
        receiver.reset();
        for (const QString& name : {QStringLiteral("primary"), QStringLiteral("secondary")})
            QDBusConnection::disconnectFromBus(name);
    }
    // Asking again for a name already connected gives back that same connection, not a new one.
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(bus.address(), name); }

    test::PrivateDBus bus;
    std::unique_ptr<VeskDocumentReceiver> receiver;
};

TEST_F(DocumentForwardingOnBus, LargeBatchArrivesInSlicesOf2000InOrder)
{
    const QDBusConnection secondary = connect(QStringLiteral("secondary"));
    EXPECT_FALSE(VeskDocumentForwarding::primaryOwnsName(secondary));
    EXPECT_FALSE(VeskDocumentForwarding::forwardPaths(secondary, {QStringLiteral("/a")}).ok())
        << "nothing is sent before a primary owns the name";

    receiver = std::make_unique<VeskDocumentReceiver>(connect(QStringLiteral("primary")));
    ASSERT_TRUE(receiver->enable().ok());
    EXPECT_FALSE(VeskDocumentReceiver(connect(QStringLiteral("secondary"))).enable().ok()) << "the name is taken";
    EXPECT_TRUE(VeskDocumentForwarding::waitForPrimary(secondary, std::chrono::milliseconds(2000)));

    QList<QStringList> received;
    QObject::connect(receiver.get(), &VeskDocumentReceiver::pathsReceived,
        [&](const QStringList& paths) { received.append(paths); });
    QStringList paths;
    for (int i = 0; i < 4500; ++i)
        paths.append(QStringLiteral("/m/%1.flac").arg(i));
    ASSERT_TRUE(VeskDocumentForwarding::forwardPaths(secondary, paths).ok());
    // 4500 paths go out as 2000, 2000 and 500. No wait stands before this check, so all slices
    // must have been handled when forwardPaths returns.
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0].size(), 2000);
    EXPECT_EQ(received[1].first(), QStringLiteral("/m/2000.flac"));
    EXPECT_EQ(received[2].size(), 500);
    EXPECT_EQ(received[2].last(), QStringLiteral("/m/4499.flac"));

    // A malformed payload is answered and ignored.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(VeskDocumentForwarding::kServiceName),
        QString::fromLatin1(VeskDocumentForwarding::kObjectPath),
        QString::fromLatin1(VeskDocumentForwarding::kInterface), QStringLiteral("Open"));
    call << QVariantMap{{QStringLiteral("paths"), QVariant::fromValue(QList<int>{1, 2})}};
    // The receiver lives in this same thread, so the wait has to run an event loop; a plain
    // blocking call would keep it from answering.
    EXPECT_EQ(secondary.call(call, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(received.size(), 3);

    bool activated = false;
    QObject::connect(receiver.get(), &VeskDocumentReceiver::activationRequested, [&] { activated = true; });
    EXPECT_TRUE(VeskDocumentForwarding::requestActivation(secondary).ok());
    EXPECT_TRUE(activated);

    receiver->disable();
    EXPECT_FALSE(VeskDocumentForwarding::primaryOwnsName(secondary));
}

} // namespace
} // namespace vesk
