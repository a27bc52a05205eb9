#include "app/ScriptingService.h"

#include "playback/PlayerEngineTestSupport.h"
#include "state/AppStateTestSupport.h"
#include "support/PrivateDBus.h"
#include "playback/PlayerEngine.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

// A scripting service on a private session bus and a client of its own.
class ScriptingCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_bus = new PrivateDBus; }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override
    {
        if (!s_bus->isRunning())
            GTEST_SKIP() << "no dbus-daemon: " << s_bus->errorText().toStdString();
        static int connections = 0;
        ++connections;
        serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(s_bus->address(), QStringLiteral("scripting-service-%1").arg(connections)));
        clientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(s_bus->address(), QStringLiteral("scripting-client-%1").arg(connections)));
        service.setOpenWindowHandler([this](const QString& key) { openedWindows.append(key); });
        ASSERT_TRUE(service.registerOn(*serviceBus).ok());
    }

    void TearDown() override
    {
        service.unregister();
        if (serviceBus)
            QDBusConnection::disconnectFromBus(serviceBus->name());
        if (clientBus)
            QDBusConnection::disconnectFromBus(clientBus->name());
    }

    // Sends one command, as another program would, and waits for its reply.
    void send(const char* method)
    {
        const QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(ScriptingService::kBusName),
            QString::fromLatin1(ScriptingService::kObjectPath), QString::fromLatin1(ScriptingService::kInterface),
            QString::fromLatin1(method));
        QDBusPendingCall pending = clientBus->asyncCall(call);
        ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); })) << method;
        ASSERT_FALSE(pending.isError()) << method << ": " << pending.error().message().toStdString();
        // The action was posted before the reply went out: once the events
        // posted so far are delivered it has run, and what the test does
        // next comes after it however slowly the machine goes.
        QCoreApplication::sendPostedEvents();
    }

    static PrivateDBus* s_bus;
    std::unique_ptr<QDBusConnection> serviceBus;
    std::unique_ptr<QDBusConnection> clientBus;
    ScriptingService service;
    QStringList openedWindows;
};

PrivateDBus* ScriptingCommands::s_bus = nullptr;

} // namespace

// Commands from another program drive real playback of two tone files.
// The tests' output device takes audio faster than real time, so the tracks
// are long enough to be stopped in their middle.
TEST_F(ScriptingCommands, DrivePlaybackVolumeAndWindows)
{
    installOutputDeviceAlsaConfig();
    StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
    AppState& state = *h.state;
    constexpr int kLongSeconds = 240;
    const QString first = makeToneFile(h.folder, QStringLiteral("first.flac"), kEngineTestRate * kLongSeconds);
    // Long too: a short one may have played out before it is looked at.
    const QString second = makeToneFile(h.folder, QStringLiteral("second.flac"), kEngineTestRate * kLongSeconds);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    state.replaceQueue({trackFor(first), trackFor(second)}, std::nullopt);
    state.playTrack(0, false);
    constexpr double kStart = 30;
    state.seek(kStart);
    service.attach(&state, &h.player());

    // Stop pauses: the track and its position stay, and play resumes there
    // rather than starting the track again.
    send("PlayPause");
    ASSERT_TRUE(waitUntil([&] { return state.isPlaying(); }));
    send("Stop");
    ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }, kEngineTimeout));
    EXPECT_FALSE(h.player().shouldPlayWhenReady());
    EXPECT_EQ(state.currentIndex(), 0);
    EXPECT_GE(state.progress(), kStart);
    send("PlayPause");
    ASSERT_TRUE(waitUntil([&] { return state.isPlaying(); }));
    EXPECT_EQ(state.currentIndex(), 0);
    EXPECT_GE(state.progress(), kStart);

    send("NextTrack");
    ASSERT_TRUE(waitUntil([&] { return state.currentIndex() == 1; }));
    send("NextTrack");  // from the last track: the first again
    ASSERT_TRUE(waitUntil([&] { return state.currentIndex() == 0; }));
    send("PreviousTrack");
    ASSERT_TRUE(waitUntil([&] { return state.currentIndex() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return state.isPlaying(); }, kEngineTimeout));

    state.setVolume(0.98f);
    send("VolumeUp");
    ASSERT_TRUE(waitUntil([&] { return state.volume() == 1.0f; }));
    send("VolumeUp");
    state.setVolume(0.04f);
    send("VolumeDown");
    ASSERT_TRUE(waitUntil([&] { return state.volume() == 0.0f; }));
    send("VolumeDown");

    send("ShowLibrary");
    send("ShowLibrary");
    send("ShowRadio");
    ASSERT_TRUE(waitUntil([&] { return openedWindows.size() == 3; }));
    EXPECT_EQ(openedWindows, (QStringList{kLibraryManagerWindowKey, kLibraryManagerWindowKey, kInternetRadioWindowKey}));
    EXPECT_EQ(state.volume(), 0.0f);
}

// A command returns before its action runs, and does nothing while no
// state is attached.
TEST_F(ScriptingCommands, ActLaterAndOnlyOnAnAttachedState)
{
    StateHarness h;
    AppState& state = *h.state;
    state.setVolume(0.5f);
    send("VolumeUp");
    send("NextTrack");
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(state.volume(), 0.5f);

    service.attach(&state, &h.player());
    service.schedule(VeskScriptAction::volumeUp);
    EXPECT_EQ(state.volume(), 0.5f);
    ASSERT_TRUE(waitUntil([&] { return state.volume() > 0.5f; }));
    EXPECT_FLOAT_EQ(state.volume(), 0.55f);

    send("NextTrack");  // an empty queue: nothing to play
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(state.currentIndex(), std::nullopt);

    // A second program cannot take the name while this one holds it.
    QDBusConnection other = QDBusConnection::connectToBus(s_bus->address(), QStringLiteral("scripting-other"));
    ScriptingService second;
    EXPECT_FALSE(second.registerOn(other).ok());
    QDBusConnection::disconnectFromBus(other.name());
}

// A script that sends a command and exits at once, wanting no reply, is
// gone from the bus by the time the command is looked at: the command is
// still carried out.
TEST_F(ScriptingCommands, ACommandFromACallerThatHasLeftIsCarriedOut)
{
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (dbusSend.isEmpty())
        GTEST_SKIP() << "no dbus-send";
    StateHarness h;
    AppState& state = *h.state;
    state.setVolume(0.5f);
    service.attach(&state, &h.player());

    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s_bus->address());
    script.setProcessEnvironment(environment);
    // The call is read only once the script has exited: the events are not
    // looked at while this waits.
    script.start(dbusSend, {QStringLiteral("--session"), QStringLiteral("--type=method_call"),
        QStringLiteral("--dest=%1").arg(QString::fromLatin1(ScriptingService::kBusName)),
        QString::fromLatin1(ScriptingService::kObjectPath),
        QStringLiteral("%1.VolumeUp").arg(QString::fromLatin1(ScriptingService::kInterface))});
    ASSERT_TRUE(script.waitForFinished(10000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    EXPECT_TRUE(waitUntil([&] { return state.volume() > 0.5f; })) << "the command was dropped";
}
