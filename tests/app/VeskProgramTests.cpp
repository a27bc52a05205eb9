// The real program, started as a user would start it: under a private
// session bus, with every audio output a file, its own configuration and
// runtime folders, and the offscreen display.

#include "ProgramProcess.h"

#include "platform/dbus/VeskDocumentForwarding.h"

#include "app/MainWindowFrameStore.h"

#include "support/PrivateDBus.h"
#include "support/PrivateXDisplay.h"
#include "support/RealtimeAlsaOutput.h"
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

#include <QRect>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>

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
        makeHome();
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("program-test-client"));
    }

    // A fresh scratch home for the program: its folders and a sound setup.
    void makeHome()
    {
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
    }

    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("program-test-client")); }

    // One launch of the program, as the user's session would start it: on
    // the offscreen display, or on the X display named.
    bool launch(test::ProgramProcess& process, const QStringList& arguments, const QString& xDisplay = {})
    {
        QHash<QString, QString> environment{{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()},
            {QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config")},
            {QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data")},
            {QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache")},
            {QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime")},
            {QStringLiteral("ALSA_CONFIG_PATH"), folder + QStringLiteral("/asound.conf")},
            {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}};
        if (!xDisplay.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), xDisplay);
        }
        return process.start(QStringLiteral(VESK_PROGRAM_PATH), arguments, environment,
            {QStringLiteral("VESK_RUNNING_UNIT_TESTS")});
    }

    // From now on the default sound device is the real-time sink that a
    // live RealtimeAlsaOutput set up.
    void useRealtimeOutput()
    {
        QFile realtimeConfig(QFile::decodeName(qgetenv("ALSA_CONFIG_PATH")));
        ASSERT_TRUE(realtimeConfig.open(QIODevice::ReadOnly));
        QFile config(folder + QStringLiteral("/asound.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(realtimeConfig.readAll());
    }

    QString makeAudio(const QString& name, const QString& source)
    {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_EQ(test::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source, path}),
            0);
        return path;
    }

    QVariant mprisProperty(const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.vesk"),
            QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << name;
        const QDBusMessage reply = client.call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The playing position MPRIS reports, in seconds; negative when none.
    double mprisPositionSeconds()
    {
        const QVariant position = mprisProperty(QStringLiteral("Position"));
        return position.isValid() ? double(position.toLongLong()) / 1e6 : -1;
    }

    // The saved progress record (written every few seconds of playback).
    QJsonObject savedPlaybackProgress() const
    {
        const QJsonValue value = savedPreference(QStringLiteral("com.quenmar.audio.saved-playback-progress.v1"));
        return QJsonDocument::fromJson(QByteArray::fromBase64(value.toString().toLatin1())).object();
    }

    // A queue of `count` files in a folder and an M3U8 playlist naming them
    // in order; the first entry is an hour of silence, the rest short tones.
    QString makeQueuePlaylist(int count)
    {
        const QString queue = folder + QStringLiteral("/queue");
        EXPECT_TRUE(QDir(folder).mkpath(QStringLiteral("queue")));
        const QString tone = makeAudio(QStringLiteral("queue/tone.flac"), QStringLiteral("sine=frequency=440:duration=1"));
        QStringList lines{makeAudio(QStringLiteral("queue/long.flac"), kHourOfSilence)};
        for (int i = 1; i < count; ++i) {
            const QString copy = queue + QStringLiteral("/%1.flac").arg(i, 4, 10, QLatin1Char('0'));
            EXPECT_TRUE(QFile::copy(tone, copy));
            lines.append(copy);
        }
        const QString playlist = folder + QStringLiteral("/queue.m3u8");
        QFile file(playlist);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        return playlist;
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

    // One stored value of the program's preferences file.
    QJsonValue savedPreference(const QString& key) const
    {
        QFile file(folder + QStringLiteral("/config/Vesk/preferences.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QStringLiteral("values"))
            .toObject()
            .value(key)
            .toObject()
            .value(QStringLiteral("value"));
    }

    // The saved playback state in the program's preferences file.
    QJsonObject savedPlaybackState() const
    {
        const QJsonValue value = savedPreference(QStringLiteral("com.quenmar.audio.saved-playback-state.v2"));
        return QJsonDocument::fromJson(QByteArray::fromBase64(value.toString().toLatin1())).object();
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
    // A queue of long silent files, played in real time: the null device
    // would take an hour of silence in a second or two, and a busy machine
    // could see the whole queue end before the signal arrives.
    const test::RealtimeAlsaOutput realtime(44100);
    ASSERT_NO_FATAL_FAILURE(useRealtimeOutput());
    const QString path = makeAudio(QStringLiteral("long.flac"), kHourOfSilence);
    QStringList paths{path};
    for (int copy = 1; copy < 8; ++copy) {
        paths.append(folder + QStringLiteral("/long-%1.flac").arg(copy));
        ASSERT_TRUE(QFile::copy(path, paths.last()));
    }

    test::ProgramProcess program;
    ASSERT_TRUE(launch(program, paths));
    ASSERT_TRUE(waitUntil([&] { return playbackStatus() == QLatin1String("Playing"); }, 30s))
        << "playback did not start";
    // "Playing" is announced when the track is asked for; on a busy machine
    // its output may not be running yet. The signal comes once sound moves.
    ASSERT_TRUE(waitUntil([&] { return mprisPositionSeconds() > 0.2; }, 30s)) << "the output did not start";

    program.sendSignal(SIGTERM);
    ASSERT_EQ(program.waitForExit(30s), std::optional<int>(0));
    const QJsonObject saved = savedPlaybackState();
    EXPECT_EQ(strings(saved.value(QStringLiteral("trackPaths"))), paths);
    EXPECT_TRUE(saved.value(QStringLiteral("wasPlaying")).toBool()) << QJsonDocument(saved).toJson().toStdString();

    // The lock went with the process: the next launch is the primary again.
    test::ProgramProcess next;
    ASSERT_TRUE(launch(next, {}));
    EXPECT_TRUE(waitUntil([&] { return VeskDocumentForwarding::primaryOwnsName(client); }, 30s));
    next.sendSignal(SIGTERM);
    EXPECT_EQ(next.waitForExit(30s), std::optional<int>(0));
}

// Ctrl+C in the terminal that started the program, or that terminal
// closing, ends it as SIGTERM does: in order, with a volume set a moment
// before and the position of that moment saved.
TEST_F(VeskProgram, InterruptAndHangupEndInOrderAndSaveARecentVolumeChange)
{
    const test::RealtimeAlsaOutput realtime(44100);
    ASSERT_NO_FATAL_FAILURE(useRealtimeOutput());
    const QString path = makeAudio(QStringLiteral("long.flac"), kHourOfSilence);
    const struct {
        int signal;
        double volume;
    } cases[] = {{SIGINT, 0.37}, {SIGHUP, 0.61}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        test::ProgramProcess program;
        ASSERT_TRUE(launch(program, {path}));
        ASSERT_TRUE(waitUntil([&] { return mprisPositionSeconds() > 3; }, 30s)) << "the output did not start";

        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.vesk"),
            QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"));
        set << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Volume")
            << QVariant::fromValue(QDBusVariant(c.volume));
        ASSERT_EQ(client.call(set, QDBus::Block, 2000).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(waitUntil(
            [&] { return std::abs(mprisProperty(QStringLiteral("Volume")).toDouble() - c.volume) < 0.001; }, 10s));
        const double position = mprisPositionSeconds();

        program.sendSignal(c.signal);
        ASSERT_EQ(program.waitForExit(30s), std::optional<int>(0));
        const QJsonObject saved = savedPlaybackState();
        EXPECT_NEAR(saved.value(QStringLiteral("volume")).toDouble(), c.volume, 0.001)
            << QJsonDocument(saved).toJson().toStdString();
        // The position the player last reported, about once a second.
        EXPECT_GE(saved.value(QStringLiteral("progress")).toDouble(), position - 1.5);
        EXPECT_TRUE(saved.value(QStringLiteral("wasPlaying")).toBool());
    }
}

// The main window's frame on `display` as the X server has it, read with
// xdotool; none while no visible window is titled "Vesk".
std::optional<QRect> visibleMainWindowFrame(const test::PrivateXDisplay& display, const QString& scratch)
{
    const QString output = scratch + QStringLiteral("/geometry.txt");
    if (test::runTool(QStringLiteral("env"),
            {QStringLiteral("DISPLAY=") + display.name(), QStringLiteral("xdotool"), QStringLiteral("search"),
                QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Vesk$"),
                QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")},
            output)
        != 0)
        return std::nullopt;
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, int> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromLatin1(line.left(equals)), line.mid(equals + 1).toInt());
    }
    if (!values.contains(QStringLiteral("WIDTH")))
        return std::nullopt;
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
        values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// As on a desktop: a folder given at launch is queued and played, the window
// appears on the X display, and what is played reaches the sound device. The
// device takes the sound in real time, as a sound card does: the null device
// would play the first tone through before the folder's other files were
// queued, on a busy machine.
TEST_F(VeskProgram, OnAnXDisplayAFolderGivenAtLaunchIsPlayedToTheSoundDevice)
{
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.isRunning()) << display.errorText().toStdString();
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("music")));
    for (int tone = 1; tone <= 3; ++tone) {
        makeAudio(QStringLiteral("music/tone%1.flac").arg(tone),
            QStringLiteral("sine=frequency=%1:duration=2").arg(220 * tone));
    }
    const test::RealtimeAlsaOutput realtime(44100);
    ASSERT_NO_FATAL_FAILURE(useRealtimeOutput());

    test::ProgramProcess program;
    ASSERT_TRUE(launch(program, {folder + QStringLiteral("/music")}, display.name()));
    EXPECT_TRUE(waitUntil([&] { return visibleMainWindowFrame(display, folder).has_value(); }, 30s))
        << "no visible main window on the display";
    // Three 2-second mono tones as 32-bit float at 44.1 kHz, less the last
    // period, which the device may keep.
    const qint64 expectedBytes = qint64(3 * 2 * 44100) * qint64(sizeof(float)) * 9 / 10;
    const auto playedBytes = [&] { return qint64(realtime.captured().size() * sizeof(float)); };
    EXPECT_TRUE(waitUntil([&] { return playedBytes() >= expectedBytes; }, 30s)) << "played " << playedBytes() << " bytes";

    program.sendSignal(SIGTERM);
    ASSERT_EQ(program.waitForExit(30s), std::optional<int>(0));
    float peak = 0;
    for (const float sample : realtime.captured()) {
        ASSERT_TRUE(std::isfinite(sample) && std::abs(sample) <= 1.0f) << "not float samples";
        peak = std::max(peak, std::abs(sample));
    }
    // The generator's sine has an amplitude of 1/8 of full scale, here at
    // the default volume.
    EXPECT_GT(peak, 0.08f);
    EXPECT_EQ(strings(savedPlaybackState().value(QStringLiteral("trackPaths"))).size(), 3);
}

// The frame the user gave the window comes back at the next start, and a
// frame from a larger screen is fitted into a smaller one.
TEST_F(VeskProgram, WindowFrameComesBackAfterARestartFittedToTheScreen)
{
    {
        test::PrivateXDisplay large("1280x800");
        ASSERT_TRUE(large.isRunning()) << large.errorText().toStdString();
        test::ProgramProcess program;
        ASSERT_TRUE(launch(program, {}, large.name()));
        ASSERT_TRUE(waitUntil([&] { return visibleMainWindowFrame(large, folder).has_value(); }, 30s));
        // Until its start-up placement has settled, the window keeps the
        // frame it chose; give it that time, then move it as a user would.
        waitUntil([] { return false; }, 2s);
        ASSERT_EQ(large.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^Vesk$"), QStringLiteral("windowsize"), QStringLiteral("1000"),
                      QStringLiteral("700"), QStringLiteral("windowmove"), QStringLiteral("150"),
                      QStringLiteral("60")}),
            0);
        EXPECT_TRUE(waitUntil([&] { return visibleMainWindowFrame(large, folder) == QRect(150, 60, 1000, 700); }, 30s));
        program.sendSignal(SIGTERM);
        ASSERT_EQ(program.waitForExit(30s), std::optional<int>(0));
    }
    const QRect saved = MainWindowFrameStore::rectFromString(savedPreference(MainWindowFrameStore::kFrameKey).toString());
    EXPECT_EQ(saved.size(), QSize(1000, 700)) << [&] {
        QFile file(folder + QStringLiteral("/config/Vesk/preferences.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("no preferences");
    }();

    test::PrivateXDisplay small("800x600");
    ASSERT_TRUE(small.isRunning()) << small.errorText().toStdString();
    test::ProgramProcess program;
    ASSERT_TRUE(launch(program, {}, small.name()));
    std::optional<QRect> frame;
    ASSERT_TRUE(waitUntil([&] { return (frame = visibleMainWindowFrame(small, folder)).has_value(); }, 30s));
    EXPECT_TRUE(QRect(0, 0, 800, 600).contains(*frame)) << frame->x() << "," << frame->y() << " " << frame->width()
                                                        << "x" << frame->height();
    EXPECT_LT(frame->width(), 1000);
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(30s), std::optional<int>(0));
}

// Quit and start again: the queue, the current track, its position and the
// playing state come back; also after a kill that left only the periodic
// saves behind.
TEST_F(VeskProgram, QueuePositionAndPlayingStateComeBackAfterQuitAndAfterAKill)
{
    const QString playlist = makeQueuePlaylist(1000);
    const QString longTrack = folder + QStringLiteral("/queue/long.flac");

    test::ProgramProcess first;
    ASSERT_TRUE(launch(first, {playlist}));
    // The null device takes samples faster than real time, so the position
    // runs ahead quickly; once a periodic progress save has been written,
    // the queue's own position has followed the player's.
    ASSERT_TRUE(waitUntil(
        [&] { return savedPlaybackProgress().value(QStringLiteral("progress")).toDouble() > 60; }, 60s))
        << "playback did not advance";
    first.sendSignal(SIGTERM);
    ASSERT_EQ(first.waitForExit(30s), std::optional<int>(0));
    const QJsonObject quit = savedPlaybackState();
    ASSERT_EQ(strings(quit.value(QStringLiteral("trackPaths"))).size(), 1000);
    EXPECT_EQ(quit.value(QStringLiteral("currentTrackPath")).toString(), longTrack);
    const double quitPosition = quit.value(QStringLiteral("progress")).toDouble();
    EXPECT_GT(quitPosition, 60);

    test::ProgramProcess second;
    ASSERT_TRUE(launch(second, {}));
    ASSERT_TRUE(waitUntil([&] { return playbackStatus() == QLatin1String("Playing"); }, 30s))
        << "the restored queue did not play on";
    EXPECT_GE(mprisPositionSeconds(), quitPosition - 5);
    // Let a periodic save of the progress reach the file, then kill.
    double savedProgress = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonObject progress = savedPlaybackProgress();
            savedProgress = progress.value(QStringLiteral("progress")).toDouble();
            return progress.value(QStringLiteral("currentTrackPath")).toString() == longTrack
                && savedProgress > quitPosition + 10;
        },
        60s))
        << "no periodic progress save";
    second.sendSignal(SIGKILL);
    second.waitForExit(30s);

    test::ProgramProcess third;
    ASSERT_TRUE(launch(third, {}));
    ASSERT_TRUE(waitUntil([&] { return playbackStatus() == QLatin1String("Playing"); }, 30s))
        << "the queue did not come back after the kill";
    EXPECT_GE(mprisPositionSeconds(), savedProgress - 5);
    third.sendSignal(SIGTERM);
    ASSERT_EQ(third.waitForExit(30s), std::optional<int>(0));
    const QJsonObject again = savedPlaybackState();
    EXPECT_EQ(strings(again.value(QStringLiteral("trackPaths"))), strings(quit.value(QStringLiteral("trackPaths"))));
    EXPECT_EQ(again.value(QStringLiteral("currentTrackPath")).toString(), longTrack);
}

// The program's three state files, each replaced by a link (to a copy kept
// elsewhere) or by a folder: Vesk starts, says in one sentence what it set
// aside, saves a changed queue over them, and the next start finds the
// change, fresh regular files and the old entries set aside, untouched.
TEST_F(VeskProgram, ALinkOrFolderAtAStateFileNameIsSetAsideAndTheChangeIsSaved)
{
    const QStringList names{QStringLiteral("config/Vesk/preferences.json"), QStringLiteral("data/Vesk/MusicLibrary.json"),
        QStringLiteral("data/Vesk/TrackMetadataCache-v1.json")};
    for (const bool asFolder : {false, true}) {
        SCOPED_TRACE(asFolder ? "folders" : "links");
        makeHome();
        const QString first = makeAudio(QStringLiteral("first.flac"), QStringLiteral("sine=frequency=440:duration=1"));
        const QString second = makeAudio(QStringLiteral("second.flac"), QStringLiteral("sine=frequency=660:duration=1"));
        {
            test::ProgramProcess program;
            ASSERT_TRUE(launch(program, {first}));
            ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(folder + u'/' + names[2]); }, 30s))
                << "the first scan wrote no title cache";
            program.sendSignal(SIGTERM);
            ASSERT_EQ(program.waitForExit(30s), std::optional<int>(0));
        }
        // Each file becomes a link to a copy of it elsewhere, or a folder.
        QDir(folder).mkpath(QStringLiteral("elsewhere"));
        QHash<QString, QByteArray> copies;
        for (const QString& name : names) {
            const QString path = folder + u'/' + name;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            const QString copy = folder + QStringLiteral("/elsewhere/") + QFileInfo(path).fileName();
            copies.insert(copy, file.readAll());
            file.close();
            ASSERT_TRUE(QFile::rename(path, copy));
            if (asFolder)
                ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
            else
                ASSERT_TRUE(QFile::link(copy, path));
        }

        const QString errors = folder + QStringLiteral("/errors.txt");
        {
            test::ProgramProcess program;
            program.captureErrorsTo(errors);
            ASSERT_TRUE(launch(program, {second}));
            // The new track's scan rewrites the title cache.
            ASSERT_TRUE(waitUntil([&] {
                const QFileInfo cache(folder + u'/' + names[2]);
                return cache.isFile() && !cache.isSymLink();
            }, 30s)) << "the title cache was not saved afresh";
            program.sendSignal(SIGTERM);
            ASSERT_EQ(program.waitForExit(30s), std::optional<int>(0));
        }
        QFile log(errors);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString reported = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(reported.contains(QStringLiteral("Vesk could not use some saved files and set them aside: "
                                                     "preferences.json, kept in %1/config/Vesk as a .vesk-corrupt- copy")
                                          .arg(folder)))
            << reported.toStdString();
        EXPECT_TRUE(reported.contains(QStringLiteral("; MusicLibrary.json, kept in %1/data/Vesk").arg(folder)));
        EXPECT_TRUE(reported.contains(QStringLiteral("; TrackMetadataCache-v1.json, kept in %1/data/Vesk").arg(folder)));

        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            const QFileInfo saved(folder + u'/' + name);
            EXPECT_TRUE(saved.isFile() && !saved.isSymLink());
            const QStringList aside = QDir(saved.path()).entryList(
                {QStringLiteral(".vesk-corrupt-") + saved.fileName() + QStringLiteral("-*")},
                QDir::AllEntries | QDir::Hidden | QDir::System);
            ASSERT_EQ(aside.size(), 1);
            const QFileInfo entry(saved.path() + u'/' + aside.first());
            EXPECT_EQ(asFolder ? entry.isDir() : entry.isSymLink(), true);
        }
        for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy) {
            QFile file(copy.key());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), copy.value()) << "written through a link: " << copy.key().toStdString();
        }
        EXPECT_TRUE(strings(savedPlaybackState().value(QStringLiteral("trackPaths"))).contains(second));

        // The next start restores the changed queue and has nothing to say.
        {
            test::ProgramProcess program;
            program.captureErrorsTo(folder + QStringLiteral("/next-errors.txt"));
            ASSERT_TRUE(launch(program, {}));
            ASSERT_TRUE(waitUntil([&] { return VeskDocumentForwarding::primaryOwnsName(client); }, 30s));
            waitUntil([] { return false; }, 2s);
            program.sendSignal(SIGTERM);
            ASSERT_EQ(program.waitForExit(30s), std::optional<int>(0));
        }
        EXPECT_TRUE(strings(savedPlaybackState().value(QStringLiteral("trackPaths"))).contains(second));
        QFile next(folder + QStringLiteral("/next-errors.txt"));
        EXPECT_FALSE(next.open(QIODevice::ReadOnly) && next.readAll().contains("could not use"));
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// Library > Podcasts… by its shortcut opens the podcasts window, whose store
// writes the default subscriptions at the first start.
TEST_F(VeskProgram, OnAnXDisplayControlAltPOpensThePodcastsWindowWithTheDefaultSubscriptions)
{
    test::PrivateXDisplay display;
    ASSERT_TRUE(display.isRunning()) << display.errorText().toStdString();
    test::ProgramProcess program;
    ASSERT_TRUE(launch(program, {}, display.name()));
    ASSERT_TRUE(waitUntil([&] { return visibleMainWindowFrame(display, folder).has_value(); }, 30s));
    const QString podcastsFile = folder + QStringLiteral("/data/Vesk/Podcasts.json");
    EXPECT_FALSE(QFileInfo::exists(podcastsFile));
    auto podcastsWindowShown = [&] {
        return display.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QStringLiteral("^Vesk Podcasts$")})
            == 0;
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            // The key goes to the main window once it has the focus.
            display.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^Vesk$"), QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("key"),
                QStringLiteral("ctrl+alt+p")});
            return waitUntil(podcastsWindowShown, 2s);
        },
        30s))
        << "no podcasts window";
    QFile file(podcastsFile);
    ASSERT_TRUE(waitUntil([&] { return file.exists(); }, 10s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("subscriptions")).toArray().isEmpty());
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(30s), std::optional<int>(0));
}

} // namespace
} // namespace vesk
