/*
 * Drives the media player interface over a private bus as a desktop client would, and checks both
 * directions. Calls from a client connection or from dbus-send reach the service, whose request
 * signals the fixture writes down as text. The other way, the service's setters must show up in
 * property reads and in the bus signals that SignalRecorder collects. Service and test share one
 * thread, so every wait for an answer has to keep the event loop running. One daemon serves the
 * whole fixture, while each test gets a new service and client.
 */
#include "platform/dbus/VeskMprisService.h"
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using namespace vesk;
using vesk::test::PrivateDBus;
using vesk::test::waitUntil;

namespace {

const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// 183.5 seconds, in the microseconds that MPRIS counts in.
constexpr qint64 kLengthMicroseconds = 183'500'000;

// The artwork path has a space in it, so that the published URL must show it encoded as %20.
VeskMprisMetadata aria()
{
    return {QStringLiteral("/music/Aria.flac"), QStringLiteral("Aria"), kLengthMicroseconds,
        QUrl::fromLocalFile(QStringLiteral("/run/user/1000/Vesk/art 1.png"))};
}

// A map inside a variant arrives from the bus still marshalled.
QVariantMap toMap(const QVariant& value)
{
    // QVariant::toMap does not unpack a QDBusArgument, so such a value is cast first. Any other
    // value that is no map gives an empty one.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// Receives the bus signals the service sends.
class SignalRecorder : public QObject {
    Q_OBJECT
public:
    struct Change {
        QString interface;
        QVariantMap changed;
    };
    QList<Change> changes;
    QList<qlonglong> seeks;
    // For each seek, how many changes had come before it. The two signals are kept in separate
    // lists, so this is what preserves their order.
    QList<qsizetype> changesBeforeEachSeek;

public Q_SLOTS:
    // The SLOT() strings used when subscribing must match this signature. The third argument, the
    // names of invalidated properties, is not recorded.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        QVariantMap plain;
        // Metadata is unpacked on arrival, so tests can look into the recorded map without knowing
        // about marshalling.
        for (auto it = changed.begin(); it != changed.end(); ++it)
            plain.insert(it.key(), it.key() == QStringLiteral("Metadata") ? QVariant(toMap(it.value())) : it.value());
        changes.append({interface, plain});
    }
    void seeked(qlonglong position)
    {
        seeks.append(position);
        changesBeforeEachSeek.append(changes.size());
    }
};

class VeskMprisServiceTest : public ::testing::Test {
protected:
    // The daemon outlives each test, so a test must give up its bus names in TearDown, or the next
    // SetUp would not get the plain name.
    static void SetUpTestSuite() { s_bus = new PrivateDBus; }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so tests may use the service
        // and the client without checking them.
        ASSERT_TRUE(s_bus->isRunning()) << s_bus->errorText().toStdString();
        m_service = makeService();
        ASSERT_TRUE(m_service->enable().ok());
        // The plain name is required, because call() and dbusSend() address no other.
        ASSERT_EQ(m_service->busName(), QString::fromLatin1(VeskMprisService::kBusName));
        m_client = connect(QStringLiteral("client"));
        ASSERT_TRUE(m_client->isConnected());

        // The lambdas hold the fixture's pointer. Their connections end with the service, which
        // TearDown destroys while the fixture still exists.
        VeskMprisService* s = m_service.get();
        QObject::connect(s, &VeskMprisService::playRequested, [this] { m_requests << QStringLiteral("play"); });
        QObject::connect(s, &VeskMprisService::pauseRequested, [this] { m_requests << QStringLiteral("pause"); });
        QObject::connect(s, &VeskMprisService::playPauseRequested, [this] { m_requests << QStringLiteral("playPause"); });
        QObject::connect(s, &VeskMprisService::stopRequested, [this] { m_requests << QStringLiteral("stop"); });
        QObject::connect(s, &VeskMprisService::nextRequested, [this] { m_requests << QStringLiteral("next"); });
        QObject::connect(s, &VeskMprisService::previousRequested, [this] { m_requests << QStringLiteral("previous"); });
        QObject::connect(s, &VeskMprisService::seekRequested,
            [this](qint64 offset) { m_requests << QStringLiteral("seek %1").arg(offset); });
        // The track goes into a list of its own, so the text in m_requests stays the same for
        // whichever track was named.
        QObject::connect(s, &VeskMprisService::setPositionRequested, [this](const QString& track, qint64 position) {
            m_requests << QStringLiteral("setPosition %1").arg(position);
            m_positionTracks << track;
        });
    }

    void TearDown() override
    {
        // The service goes first, while its connection is still open. Dropping a QDBusConnection
        // handle does not close a named connection; that takes the calls below.
        m_service.reset();
        m_client.reset();
        for (const QString& name : m_connectionNames)
            QDBusConnection::disconnectFromBus(name);
    }

    std::unique_ptr<QDBusConnection> connect(const QString& hint)
    {
        // connectToBus returns the existing connection when a name is already in use, so a random
        // part makes each one new. The name is remembered for TearDown to close.
        const QString name = hint + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_connectionNames << name;
        return std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(s_bus->address(), name));
    }

    std::unique_ptr<VeskMprisService> makeService()
    {
        // The handle from connect() is gone after this statement, but the connection stays open
        // under its name. Each service thus has a connection of its own, and the bus sees two
        // services as two different owners.
        return std::make_unique<VeskMprisService>(*connect(QStringLiteral("service")));
    }

    // The service answers on this thread, so calls to it never block.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(VeskMprisService::kBusName), kPath, interface, method);
        message.setArguments(arguments);
        // Sent without waiting: a blocking call would stop the event loop that the service needs
        // to answer it.
        QDBusPendingCall pending = m_client->asyncCall(message);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        // The bus thread hands a signal sent before the reply to this thread
        // as a posted event, and can mark the reply finished before that event
        // is delivered; deliver it, so that a call is a true round trip.
        QCoreApplication::sendPostedEvents();
        return pending.reply();
    }

    QVariantMap allProperties(const QString& interface)
    {
        const QDBusMessage reply = call(kProperties, QStringLiteral("GetAll"), {interface});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // An empty reply gives an empty map, since constFirst() may not be called on an empty
        // list. The check above has then already recorded a failure.
        return reply.arguments().isEmpty() ? QVariantMap() : toMap(reply.arguments().constFirst());
    }

    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // Get returns its value inside a variant, so there is one more layer to take off than with
        // GetAll.
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // Runs dbus-send against the service while the event loop keeps serving
    // the call; returns its output, or fails the test when it fails.
    QString dbusSend(const QStringList& arguments)
    {
        QProcess process;
        // With --session the tool takes the bus address from its environment, so the private bus
        // has to be the one named there.
        process.start(QStringLiteral("dbus-send"),
            QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=") + QString::fromLatin1(VeskMprisService::kBusName), kPath}
                + arguments);
        // Polls the state instead of using waitForFinished(), which would block this thread while
        // dbus-send waits for an answer from it.
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Sets up both things that Seek and SetPosition need: a current track of known length and the
    // capability to seek. The other capabilities keep their defaults.
    void seekableTrack()
    {
        m_service->setMetadata(aria());
        VeskMprisCapabilities capabilities;
        capabilities.canSeek = true;
        m_service->setCapabilities(capabilities);
    }

    static PrivateDBus* s_bus;
    std::unique_ptr<VeskMprisService> m_service;
    std::unique_ptr<QDBusConnection> m_client;
    QStringList m_connectionNames;
    // Each request as a word, with its number if it has one, in order of arrival: "seek -5000000".
    // Tests clear it between cases.
    QStringList m_requests;
    QStringList m_positionTracks; // the track each setPosition request named
};

PrivateDBus* VeskMprisServiceTest::s_bus = nullptr;

} // namespace

TEST_F(VeskMprisServiceTest, dbusSendCommandsReachTheEngine)
{
    seekableTrack();
    const QString trackId = veskMprisTrackObjectPath(aria().trackIdentity);
    // The expected text is the whole list, so a command that raised a second request would fail as
    // well. The seek goes back five seconds, which shows that a negative offset arrives with its
    // sign.
    const struct {
        QStringList arguments;
        QString request;
    } cases[] = {
        {{kPlayer + QStringLiteral(".Play")}, QStringLiteral("play")},
        {{kPlayer + QStringLiteral(".Pause")}, QStringLiteral("pause")},
        {{kPlayer + QStringLiteral(".PlayPause")}, QStringLiteral("playPause")},
        {{kPlayer + QStringLiteral(".Stop")}, QStringLiteral("stop")},
        {{kPlayer + QStringLiteral(".Next")}, QStringLiteral("next")},
        {{kPlayer + QStringLiteral(".Previous")}, QStringLiteral("previous")},
        {{kPlayer + QStringLiteral(".Seek"), QStringLiteral("int64:-5000000")}, QStringLiteral("seek -5000000")},
        {{kPlayer + QStringLiteral(".SetPosition"), QStringLiteral("objpath:") + trackId,
             QStringLiteral("int64:90000000")},
            QStringLiteral("setPosition 90000000")},
    };
    for (const auto& c : cases) {
        m_requests.clear();
        dbusSend(c.arguments);
        EXPECT_EQ(m_requests, QStringList{c.request}) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(VeskMprisServiceTest, setPositionIsHonouredOnlyForTheCurrentTrackWithinItsLength)
{
    seekableTrack();
    const QDBusObjectPath current(veskMprisTrackObjectPath(aria().trackIdentity));
    const QDBusObjectPath other(veskMprisTrackObjectPath(QStringLiteral("/music/Other.flac")));
    // Both ends of the track are allowed: 0 and 183500000 pass, -1 and 183500001 do not. The last
    // position would suit the current track and is refused only because it names another.
    const struct {
        QDBusObjectPath track;
        qlonglong position;
        bool honoured;
    } cases[] = {
        {current, 0, true},
        {current, kLengthMicroseconds, true},
        {current, kLengthMicroseconds + 1, false},
        {current, -1, false},
        {other, 1'000'000, false},
    };
    for (const auto& c : cases) {
        m_requests.clear();
        m_positionTracks.clear();
        // The arguments are built with their exact types, object path and 64-bit integer. A plain
        // int would go out as a 32-bit one and not fit the method.
        const QDBusMessage reply = call(kPlayer, QStringLiteral("SetPosition"),
            {QVariant::fromValue(c.track), QVariant::fromValue(c.position)});
        // A refused position still gets a normal reply; the request is dropped silently.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        const QStringList expected = c.honoured
            ? QStringList{QStringLiteral("setPosition %1").arg(c.position)}
            : QStringList{};
        EXPECT_EQ(m_requests, expected) << c.track.path().toStdString() << " at " << c.position;
        // The request goes on naming its track, for an owner that acts later.
        EXPECT_EQ(m_positionTracks, c.honoured ? QStringList{aria().trackIdentity} : QStringList{});
    }

    // A request for the track that was current a moment ago is stale.
    VeskMprisMetadata next = aria();
    // Length and position would both be fine, so the old track id is the only reason left to
    // refuse.
    next.trackIdentity = QStringLiteral("/music/Other.flac");
    m_service->setMetadata(next);
    m_requests.clear();
    call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(current), QVariant::fromValue(qlonglong(1'000'000))});
    EXPECT_TRUE(m_requests.isEmpty());

    // Without a known length no position can be checked.
    next.lengthMicroseconds = 0;
    // Here the id is that of the current track and the position is 0, which leaves the missing
    // length as the only reason. The list was found empty just above and needs no clearing.
    m_service->setMetadata(next);
    call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(other), QVariant::fromValue(qlonglong(0))});
    EXPECT_TRUE(m_requests.isEmpty());
}

TEST_F(VeskMprisServiceTest, commandsAreIgnoredWhileTheirCapabilityIsOff)
{
    m_service->setMetadata(aria());
    // In order: next, previous, play, pause, seek.
    m_service->setCapabilities({false, false, false, false, false});
    const QDBusObjectPath current(veskMprisTrackObjectPath(aria().trackIdentity));
    for (const QString& method : {QStringLiteral("Play"), QStringLiteral("Pause"),
             QStringLiteral("Next"), QStringLiteral("Previous")}) {
        // A command that is switched off is ignored, not answered with an error.
        EXPECT_EQ(call(kPlayer, method).type(), QDBusMessage::ReplyMessage) << method.toStdString();
    }
    call(kPlayer, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(1'000'000))});
    call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(current), QVariant::fromValue(qlonglong(0))});
    EXPECT_TRUE(m_requests.isEmpty()) << m_requests.join(QLatin1Char(',')).toStdString();

    // MPRIS asks for an error when PlayPause cannot pause.
    const QDBusMessage playPause = call(kPlayer, QStringLiteral("PlayPause"));
    EXPECT_EQ(playPause.type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(m_requests.isEmpty());

    // Seeking needs a current track even when allowed.
    m_service->clearMetadata();
    m_service->setCapabilities({});
    // Seeking is allowed again but no track is set, so only the missing track can stop the call
    // below.
    VeskMprisCapabilities seekable;
    seekable.canSeek = true;
    m_service->setCapabilities(seekable);
    call(kPlayer, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(1'000'000))});
    EXPECT_TRUE(m_requests.isEmpty());
}

TEST_F(VeskMprisServiceTest, propertiesReadBack)
{
    m_service->setMetadata(aria());
    m_service->setPlaybackStatus(VeskMprisPlaybackStatus::Playing);
    // Only the second flag is off, so next and previous would be found out if they were swapped.
    m_service->setCapabilities({true, false, true, true, true});
    qint64 position = 42'000'000;
    // The provider reads the variable itself, so a later change to it must show in the next
    // answer. A value kept by the service would fail the second read below.
    m_service->setPositionProvider([&position] { return position; });

    const QVariantMap player = allProperties(kPlayer);
    EXPECT_EQ(player.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    EXPECT_EQ(player.value(QStringLiteral("Position")).toLongLong(), 42'000'000);
    EXPECT_EQ(player.value(QStringLiteral("Rate")).toDouble(), 1.0);
    const struct {
        const char* name;
        bool value;
    } flags[] = {{"CanGoNext", true}, {"CanGoPrevious", false}, {"CanPlay", true},
        {"CanPause", true}, {"CanSeek", true}, {"CanControl", true}};
    // The type is checked beside the value, because toBool() would also accept a number or a
    // string where clients expect a boolean.
    for (const auto& flag : flags) {
        const QVariant value = player.value(QString::fromLatin1(flag.name));
        EXPECT_EQ(value.metaType(), QMetaType::fromType<bool>()) << flag.name;
        EXPECT_EQ(value.toBool(), flag.value) << flag.name;
    }

    // This map lies inside another map and is still marshalled when it gets here.
    const QVariantMap metadata = toMap(player.value(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
        veskMprisTrackObjectPath(aria().trackIdentity));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Aria"));
    // xesam:artist is a list even with a single name in it.
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Vesk")});
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), kLengthMicroseconds);
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:artUrl")).toString(),
        QStringLiteral("file:///run/user/1000/Vesk/art%201.png"));

    // Position is read from the engine at each request.
    position = 43'500'000;
    EXPECT_EQ(property(kPlayer, QStringLiteral("Position")).toLongLong(), 43'500'000);

    const QVariantMap root = allProperties(kRoot);
    EXPECT_EQ(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Vesk"));
    EXPECT_FALSE(root.value(QStringLiteral("CanQuit")).toBool());
    // False as long as nobody has called setCanRaise(true).
    EXPECT_FALSE(root.value(QStringLiteral("CanRaise")).toBool());
    EXPECT_FALSE(root.value(QStringLiteral("HasTrackList")).toBool());
    EXPECT_TRUE(root.contains(QStringLiteral("SupportedUriSchemes")));
}

TEST_F(VeskMprisServiceTest, metadataLeavesOutUnknownLengthAndNonLocalArtwork)
{
    // A length of 0 or less means unknown and is left out; 1 is the smallest that is published.
    // QUrl::isLocalFile() is true for each file URL, even one that names a host, so that test
    // alone would let the last case through.
    const struct {
        qint64 length;
        QUrl art;
        bool hasLength;
        bool hasArt;
    } cases[] = {
        {kLengthMicroseconds, QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")), true, true},
        {0, QUrl(), false, false},
        {-1, QUrl(QStringLiteral("https://example.invalid/a.png")), false, false},
        {1, QUrl(QStringLiteral("file://otherhost/a.png")), true, false},
    };
    for (const auto& c : cases) {
        VeskMprisMetadata metadata = aria();
        metadata.lengthMicroseconds = c.length;
        metadata.artUrl = c.art;
        m_service->setMetadata(metadata);
        // Reads the map directly from the service, with no bus call between.
        const QVariantMap map = m_service->metadataMap();
        EXPECT_EQ(map.contains(QStringLiteral("mpris:length")), c.hasLength) << c.length;
        EXPECT_EQ(map.contains(QStringLiteral("mpris:artUrl")), c.hasArt) << c.art.toString().toStdString();
    }
    m_service->clearMetadata();
    // Without a track the map is empty, with no track id left in it.
    EXPECT_TRUE(m_service->metadataMap().isEmpty());
}

// What generic MPRIS clients see, checked by the reference command-line tool.
TEST_F(VeskMprisServiceTest, dbusSendSeesTheWireTypesClientsExpect)
{
    // dbus-send prints the type of each value as sent, which a comparison after conversion to Qt
    // types would hide.
    m_service->setMetadata(aria());
    const QString out = dbusSend({kProperties + QStringLiteral(".Get"),
        QStringLiteral("string:") + kPlayer, QStringLiteral("string:Metadata")});
    EXPECT_TRUE(out.contains(QStringLiteral("object path \"") + veskMprisTrackObjectPath(aria().trackIdentity)))
        << out.toStdString();
    // The pattern asks for an array around the name, as a bare string would be the wrong type for
    // this key. White space is left open, since the tool indents its output.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral(
        "string \"xesam:artist\"\\s+variant\\s+array \\[\\s+string \"Vesk\"\\s+\\]"))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("int64 183500000"))) << out.toStdString();

    const QString xml = dbusSend({QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect")});
    // The fragments include line breaks and indentation, so they depend on the layout of the
    // introspection text as well as on its content. In the types, o is an object path, x a 64-bit
    // integer and a{sv} a map of variants. The Metadata fragment stops before the end of its tag,
    // which leaves room for child elements.
    for (const char* fragment : {
             "<property name=\"Metadata\" type=\"a{sv}\" access=\"read\"",
             "<property name=\"Position\" type=\"x\" access=\"read\"/>",
             "<method name=\"SetPosition\">\n      <arg name=\"TrackId\" type=\"o\" direction=\"in\"/>\n"
             "      <arg name=\"Position\" type=\"x\" direction=\"in\"/>",
             "<method name=\"Seek\">\n      <arg name=\"Offset\" type=\"x\" direction=\"in\"/>",
             "<method name=\"PlayPause\">\n    </method>",
             "<signal name=\"Seeked\">\n      <arg name=\"Position\" type=\"x\"",
         }) {
        EXPECT_TRUE(xml.contains(QString::fromLatin1(fragment))) << fragment << "\n" << xml.toStdString();
    }
}

TEST_F(VeskMprisServiceTest, changesAreSignalledOnceAndSeekedCarriesThePosition)
{
    SignalRecorder recorder;
    // An empty service name takes the signal from any sender; the path, interface and member do
    // the filtering.
    ASSERT_TRUE(m_client->connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"),
        &recorder, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    ASSERT_TRUE(m_client->connect(QString(), kPath, kPlayer, QStringLiteral("Seeked"),
        &recorder, SLOT(seeked(qlonglong))));
    // A round trip after subscribing: the bus has the match rules in place,
    // and everything the service sent before its reply has arrived.
    const auto roundTrip = [&] { property(kPlayer, QStringLiteral("PlaybackStatus")); };
    roundTrip();

    // Set twice with equal content: the second call must not send anything.
    m_service->setMetadata(aria());
    m_service->setMetadata(aria());
    roundTrip();
    ASSERT_EQ(recorder.changes.size(), 1);
    EXPECT_EQ(recorder.changes[0].interface, kPlayer);
    // The change names Metadata alone, not every property of the player.
    EXPECT_EQ(recorder.changes[0].changed.keys(), QStringList{QStringLiteral("Metadata")});
    EXPECT_EQ(recorder.changes[0].changed.value(QStringLiteral("Metadata")).toMap()
                  .value(QStringLiteral("xesam:title")).toString(),
        QStringLiteral("Aria"));

    m_service->setPlaybackStatus(VeskMprisPlaybackStatus::Paused);
    VeskMprisCapabilities capabilities;
    capabilities.canSeek = true;
    m_service->setCapabilities(capabilities);
    m_service->clearMetadata();
    roundTrip();
    // One change from before, then one each for the status, the capabilities and the cleared
    // metadata.
    ASSERT_EQ(recorder.changes.size(), 4);
    EXPECT_EQ(recorder.changes[1].changed,
        (QVariantMap{{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}}));
    // The capabilities were set as a whole, but only the flag that differs from its former value
    // is sent.
    EXPECT_EQ(recorder.changes[2].changed, (QVariantMap{{QStringLiteral("CanSeek"), true}}));
    // Clearing is signalled as an empty map, so a client learns that the track is gone.
    EXPECT_TRUE(recorder.changes[3].changed.value(QStringLiteral("Metadata")).toMap().isEmpty());

    // Seeked arrives in order with the changes around it.
    m_service->notifySeeked(12'000'000);
    m_service->setMetadata(aria());
    roundTrip();
    EXPECT_EQ(recorder.seeks, QList<qlonglong>{12'000'000});
    // The seek came after four changes and before the fifth, which is the metadata set right
    // behind it.
    EXPECT_EQ(recorder.changesBeforeEachSeek, QList<qsizetype>{4});
    EXPECT_EQ(recorder.changes.size(), 5);
}

// What desktop widgets read to show and drive the player: its desktop
// entry, a window to raise, and its volume both ways.
TEST_F(VeskMprisServiceTest, desktopEntryRaiseAndVolumeWorkBothWays)
{
    SignalRecorder recorder;
    ASSERT_TRUE(m_client->connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"),
        &recorder, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    // The round trip makes sure that the subscription is in place before anything changes.
    property(kPlayer, QStringLiteral("PlaybackStatus"));
    int raises = 0;
    QList<double> volumes;
    QObject::connect(m_service.get(), &VeskMprisService::raiseRequested, [&raises] { ++raises; });
    // Listens as the owner would but does not call setVolume(), so a request and a real change of
    // volume can be told apart.
    QObject::connect(m_service.get(), &VeskMprisService::volumeRequested, [&volumes](double v) { volumes << v; });

    EXPECT_EQ(property(kRoot, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("vesk"));

    // Raise does nothing until there is a window to raise.
    call(kRoot, QStringLiteral("Raise"));
    // The call was let through and ignored, as CanRaise is still false.
    EXPECT_EQ(raises, 0);
    m_service->setCanRaise(true);
    EXPECT_TRUE(property(kRoot, QStringLiteral("CanRaise")).toBool());
    dbusSend({kRoot + QStringLiteral(".Raise")});
    EXPECT_EQ(raises, 1);

    m_service->setVolume(0.9);
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")).toDouble(), 0.9);
    // Requests are clamped to the range from 0 to 1: -1.0 arrives as 0.0 and 1.7 as 1.0.
    const struct {
        double sent;
        double requested;
    } cases[] = {{0.25, 0.25}, {-1.0, 0.0}, {1.7, 1.0}};
    for (const auto& c : cases) {
        // Set takes its value as a variant, hence the QDBusVariant around the number.
        const QDBusMessage reply = call(kProperties, QStringLiteral("Set"),
            {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(c.sent))});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // Guards takeLast(), which may not be called on an empty list. Taking the entry out also
        // keeps one case's request from passing for the next one's.
        ASSERT_FALSE(volumes.isEmpty()) << c.sent;
        EXPECT_EQ(volumes.takeLast(), c.requested) << c.sent;
    }
    // The published volume is the player's, which the owner sets.
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")).toDouble(), 0.9);
    m_service->setVolume(0.25);
    EXPECT_EQ(property(kPlayer, QStringLiteral("Volume")).toDouble(), 0.25);

    property(kPlayer, QStringLiteral("PlaybackStatus"));
    // CanRaise and the owner's two volumes make three. The three volumes sent by the client only
    // asked, so they add no change.
    ASSERT_EQ(recorder.changes.size(), 3);
    EXPECT_EQ(recorder.changes[0].interface, kRoot);
    EXPECT_EQ(recorder.changes[0].changed, (QVariantMap{{QStringLiteral("CanRaise"), true}}));
    EXPECT_EQ(recorder.changes[1].changed, (QVariantMap{{QStringLiteral("Volume"), 0.9}}));
    EXPECT_EQ(recorder.changes[2].changed, (QVariantMap{{QStringLiteral("Volume"), 0.25}}));

    const QString xml = dbusSend({QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect")});
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"Volume\" type=\"d\" access=\"readwrite\"/>")))
        << xml.toStdString();
}

TEST_F(VeskMprisServiceTest, aSecondInstanceTakesAnInstanceNameAndDisableReleasesIt)
{
    QDBusConnectionInterface* bus = m_client->interface();
    const QString plainName = QString::fromLatin1(VeskMprisService::kBusName);
    // Both services live in this process, so the number behind .instance is this process's own id.
    const QString instanceName = plainName + QStringLiteral(".instance")
        + QString::number(QCoreApplication::applicationPid());

    // The service from SetUp still holds the plain name, so this one has to fall back.
    std::unique_ptr<VeskMprisService> second = makeService();
    ASSERT_TRUE(second->enable().ok());
    EXPECT_EQ(second->busName(), instanceName);
    // This blocks, but the bus daemon itself answers it, so it needs nothing from this thread's
    // event loop.
    EXPECT_TRUE(bus->isServiceRegistered(instanceName));

    second->disable();
    EXPECT_FALSE(second->isEnabled());
    EXPECT_FALSE(bus->isServiceRegistered(instanceName));
    m_service->disable();
    // The service made in SetUp must give up the plain name without being destroyed.
    EXPECT_FALSE(bus->isServiceRegistered(plainName));

    // The plain name is free again for the next one.
    ASSERT_TRUE(second->enable().ok());
    EXPECT_EQ(second->busName(), plainName);
}

TEST(VeskMprisServiceWithoutBus, enableFailsAndLeavesNothingRegistered)
{
    // Kept outside the inner scope, so that the connection can be removed by name after the
    // service is destroyed.
    const QString name = QStringLiteral("nowhere");
    {
        // No socket exists at this path. connectToBus still returns a handle, only an unconnected
        // one, so the failure comes to light in enable().
        VeskMprisService service(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/vesk-test-bus"), name));
        const VeskStatus status = service.enable();
        // Fatal, because the next line reads the error, which a successful status would not have.
        ASSERT_FALSE(status.ok());
        EXPECT_FALSE(status.error().message.isEmpty());
        EXPECT_FALSE(service.isEnabled());
        EXPECT_TRUE(service.busName().isEmpty());
    }
    QDBusConnection::disconnectFromBus(name);
}

#include "VeskMprisServiceTests.moc"
