// The real program, started as a user would start it: under a private
// session bus, with every audio output a file, its own configuration and
// runtime folders, and the offscreen display.

#include "ProgramProcess.h"

#include "platform/dbus/VeskDocumentForwarding.h"

#include "support/PrivateDBus.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

const QString kHourOfSilence = QStringLiteral("anullsrc=r=44100:cl=stereo:d=3600");

class VeskProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
        folder = test::makeScratchFolder(QStringLiteral("program"));
        for (const char* name : {"config", "runtime", "data", "cache"})
            QDir(folder).mkpath(QString::fromLatin1(name));
        QFile::setPermissions(folder + QStringLiteral("/runtime"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(folder + QStringLiteral("/asound.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The null device takes what is played as fast as it comes.
        config.write("</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n");
        config.close();
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("program-test-client"));
    }

    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("program-test-client")); }

    // One launch of the program, as the user's session would start it.
    bool launch(test::ProgramProcess& process, const QStringList& arguments)
    {
        return process.start(QStringLiteral(VESK_PROGRAM_PATH), arguments,
            {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()},
                {QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config")},
                {QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data")},
                {QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache")},
                {QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime")},
                {QStringLiteral("ALSA_CONFIG_PATH"), folder + QStringLiteral("/asound.conf")},
                {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
            {QStringLiteral("VESK_RUNNING_UNIT_TESTS")});
    }

    QString makeAudio(const QString& name, const QString& source)
    {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_EQ(test::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source, path}),
            0);
        return path;
    }

    QString playbackStatus()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.vesk"),
            QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
        const QDBusMessage reply = client.call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QString();
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

    // The saved playback state in the program's preferences file.
    QJsonObject savedPlaybackState() const
    {
        QFile file(folder + QStringLiteral("/config/Vesk/preferences.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject entry = QJsonDocument::fromJson(file.readAll())
                                      .object()
                                      .value(QStringLiteral("values"))
                                      .toObject()
                                      .value(QStringLiteral("com.quenmar.audio.saved-playback-state.v2"))
                                      .toObject();
        const QByteArray data = QByteArray::fromBase64(entry.value(QStringLiteral("value")).toString().toLatin1());
        return QJsonDocument::fromJson(data).object();
    }

    static QStringList strings(const QJsonValue& value)
    {
        QStringList list;
        for (const QJsonValue& item : value.toArray())
            list.append(item.toString());
        return list;
    }

    test::PrivateDBus bus;
    QString folder;
    QDBusConnection client{QString()};
};

TEST_F(VeskProgram, SecondLaunchHandsItsFilesToTheRunningOneWhichQueuesAndPlaysThem)
{
    // Long enough to be still playing when looked at, although the null
    // device does not keep real time: silence for an hour, small as FLAC.
    const QString first = makeAudio(QStringLiteral("first.flac"), kHourOfSilence);
    const QString second = makeAudio(QStringLiteral("second.wav"), QStringLiteral("sine=frequency=660:duration=1"));

    test::ProgramProcess primary;
    ASSERT_TRUE(launch(primary, {}));
    ASSERT_TRUE(waitUntil([&] { return VeskDocumentForwarding::primaryOwnsName(client); }, 30s))
        << "the first launch never offered its document service";

    test::ProgramProcess secondary;
    ASSERT_TRUE(launch(secondary, {first, second, first}));
    EXPECT_EQ(secondary.waitForExit(30s), std::optional<int>(0)) << "the second launch did not quit by itself";
    EXPECT_TRUE(primary.isRunning());

    EXPECT_TRUE(waitUntil([&] { return playbackStatus() == QLatin1String("Playing"); }, 30s))
        << "the forwarded files were not played";

    primary.sendSignal(SIGTERM);
    ASSERT_EQ(primary.waitForExit(30s), std::optional<int>(0));
    const QJsonObject saved = savedPlaybackState();
    EXPECT_EQ(strings(saved.value(QStringLiteral("trackPaths"))), (QStringList{first, second}));
}

TEST_F(VeskProgram, TerminationSignalDuringPlaybackWritesTheState)
{
    const QString path = makeAudio(QStringLiteral("long.flac"), kHourOfSilence);

    test::ProgramProcess program;
    ASSERT_TRUE(launch(program, {path}));
    ASSERT_TRUE(waitUntil([&] { return playbackStatus() == QLatin1String("Playing"); }, 30s))
        << "playback did not start";

    program.sendSignal(SIGTERM);
    ASSERT_EQ(program.waitForExit(30s), std::optional<int>(0));
    const QJsonObject saved = savedPlaybackState();
    EXPECT_EQ(strings(saved.value(QStringLiteral("trackPaths"))), QStringList{path});
    EXPECT_TRUE(saved.value(QStringLiteral("wasPlaying")).toBool()) << QJsonDocument(saved).toJson().toStdString();

    // The lock went with the process: the next launch is the primary again.
    test::ProgramProcess next;
    ASSERT_TRUE(launch(next, {}));
    EXPECT_TRUE(waitUntil([&] { return VeskDocumentForwarding::primaryOwnsName(client); }, 30s));
    next.sendSignal(SIGTERM);
    EXPECT_EQ(next.waitForExit(30s), std::optional<int>(0));
}

} // namespace
} // namespace vesk
