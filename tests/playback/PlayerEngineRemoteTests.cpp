#include "PlayerEngineTestSupport.h"

#include "platform/dbus/VeskMprisMetadata.h"
#include "platform/dbus/VeskMprisPlayerAdaptor.h"
#include "platform/dbus/VeskMprisService.h"

#include "support/PrivateDBus.h"
#include "support/QtTestPrinters.h"
#include "support/RealtimeAlsaOutput.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::test;

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr double kMicroseconds = 1e6;
constexpr double kToleranceMicroseconds = PlayerEngine::kSeekToleranceSeconds * kMicroseconds + 1;

// A map inside a variant arrives from the bus still marshalled.
QVariantMap toMap(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// The PlaybackStatus values a client sees in PropertiesChanged, in order.
class StatusRecorder : public QObject {
    Q_OBJECT
public:
    QStringList statuses;

public Q_SLOTS:
    void propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&)
    {
        if (changed.contains(QStringLiteral("PlaybackStatus")))
            statuses.append(changed.value(QStringLiteral("PlaybackStatus")).toString());
    }
};

// The positions a client sees in Seeked, in order.
class SeekedRecorder : public QObject {
    Q_OBJECT
public:
    QList<qlonglong> positions;

public Q_SLOTS:
    void seeked(qlonglong position) { positions.append(position); }
};

// The engine's remote commands on a private bus, driven by a client
// connection (QtDBus) and by dbus-send.
class PlayerEngineRemote : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.isRunning()) << m_bus.errorText().toStdString();
        m_serviceConnection = connectToBus(QStringLiteral("service"));
        m_client = connectToBus(QStringLiteral("client"));
        ASSERT_TRUE(h.engine->configureRemoteCommands(m_serviceConnection));
    }

    void TearDown() override
    {
        h.engine.reset();
        for (const QString& name : m_connectionNames)
            QDBusConnection::disconnectFromBus(name);
    }

    QDBusConnection connectToBus(const QString& hint)
    {
        const QString name = hint + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_connectionNames << name;
        return QDBusConnection::connectToBus(m_bus.address(), name);
    }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(VeskMprisService::kBusName), kPath, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_client.asyncCall(message);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }

    QVariant property(const QString& name)
    {
        const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {kPlayerInterface, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    qlonglong position() { return property(QStringLiteral("Position")).toLongLong(); }

    // dbus-send runs while the event loop keeps serving the call.
    void dbusSend(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("dbus-send"),
            QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=") + QString::fromLatin1(VeskMprisService::kBusName), kPath}
                + arguments);
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // Loads `track` paused and waits until it is ready.
    void loadPaused(const Track& track)
    {
        h.playingChanges.clear();
        h.engine->play(track, false, track.segmentStart.value_or(0), 1.0f);
        ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));
    }

    PrivateDBus m_bus;
    EngineHarness h;
    QDBusConnection m_serviceConnection{QString()};
    QDBusConnection m_client{QString()};
    QStringList m_connectionNames;
};

TEST_F(PlayerEngineRemote, CommandsDriveTheTransportAndPropertiesReadBack)
{
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate * 3);
    ASSERT_FALSE(path.isEmpty());
    Track track = trackFor(path);
    loadPaused(track);

    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    const QVariantMap metadata = toMap(property(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), track.title);
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Vesk")});
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 3'000'000);
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
        veskMprisTrackObjectPath(track.id));
    EXPECT_TRUE(property(QStringLiteral("CanSeek")).toBool());

    // Seek is one relative jump, within the track.
    call(kPlayerInterface, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(1'500'000))});
    ASSERT_TRUE(waitUntil([&] { return position() >= 1'500'000 - kToleranceMicroseconds; }, kEngineTimeout));
    EXPECT_LE(position(), 1'500'000);
    call(kPlayerInterface, QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(-9'000'000))});
    ASSERT_TRUE(waitUntil([&] { return position() == 0; }, kEngineTimeout));

    dbusSend({kPlayerInterface + QStringLiteral(".Play")});
    ASSERT_TRUE(waitUntil([&] { return !h.playingChanges.empty() && h.playingChanges.back(); }, kEngineTimeout));
    EXPECT_TRUE(h.engine->shouldPlayWhenReady());
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

    dbusSend({kPlayerInterface + QStringLiteral(".Pause")});
    ASSERT_TRUE(waitUntil([&] { return !h.playingChanges.back(); }, kEngineTimeout));
    EXPECT_FALSE(h.engine->shouldPlayWhenReady());
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

    // Registering again adds no second handler.
    EXPECT_TRUE(h.engine->configureRemoteCommands(m_serviceConnection));
    dbusSend({kPlayerInterface + QStringLiteral(".Next")});
    dbusSend({kPlayerInterface + QStringLiteral(".Previous")});
    ASSERT_TRUE(waitUntil([&] { return h.remoteNextCount == 1 && h.remotePreviousCount == 1; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(h.remoteNextCount, 1);

    // An edited title of the current track is shown; another track is not.
    h.engine->updateCurrentTrack(track.renamed(QStringLiteral("Renamed")));
    Track other = trackFor(h.folder + QStringLiteral("/other.flac"));
    other.title = QStringLiteral("Other");
    h.engine->updateCurrentTrack(other);
    EXPECT_EQ(toMap(property(QStringLiteral("Metadata"))).value(QStringLiteral("xesam:title")).toString(),
        QStringLiteral("Renamed"));

    h.engine->stop();
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_TRUE(toMap(property(QStringLiteral("Metadata"))).value(QStringLiteral("xesam:title")).toString().isEmpty());
}

// A CUE segment shows its own length and position, and positions from the
// bus are mapped into it.
TEST_F(PlayerEngineRemote, SegmentTimesAreRelativeToTheSegment)
{
    const QString path = makeToneFile(h.folder, QStringLiteral("album.flac"), kEngineTestRate * 3);
    ASSERT_FALSE(path.isEmpty());
    Track segment = trackFor(path);
    segment.segmentStart = 1.0;
    segment.segmentEnd = 2.5;
    loadPaused(segment);

    const QVariantMap metadata = toMap(property(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 1'500'000);
    ASSERT_TRUE(waitUntil([&] { return position() <= kToleranceMicroseconds; }));

    const QDBusObjectPath trackId(veskMprisTrackObjectPath(segment.id));
    call(kPlayerInterface, QStringLiteral("SetPosition"),
        {QVariant::fromValue(trackId), QVariant::fromValue(qlonglong(500'000))});
    ASSERT_TRUE(waitUntil([&] {
        return std::llabs(position() - 500'000) <= kToleranceMicroseconds && position() <= 500'000;
    }, kEngineTimeout));
    // Now Playing is updated when the seek completes, which may be reported
    // after the player's position already shows the new place.
    ASSERT_TRUE(waitUntil([&] {
        const auto info = h.engine->nowPlayingInfo();
        return info && std::abs(info->elapsedSeconds - 0.5) <= PlayerEngine::kSeekToleranceSeconds;
    }, kEngineTimeout));
    EXPECT_NEAR(*h.engine->nowPlayingInfo()->durationSeconds, 1.5, 1e-9);
}

// A SetPosition the service took while its track was current, and that the
// engine comes to only once another track is loaded, is dropped: it is not
// a position in the track loaded since.
TEST_F(PlayerEngineRemote, ASetPositionForATrackNoLongerCurrentIsDropped)
{
    const QString first = makeToneFile(h.folder, QStringLiteral("first.flac"), kEngineTestRate * 3);
    const QString second = makeToneFile(h.folder, QStringLiteral("second.flac"), kEngineTestRate * 3);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    loadPaused(trackFor(first));
    // As the bus hands the request to the service: it names the track loaded.
    auto* adaptor = h.engine->remoteCommandService()->findChild<VeskMprisPlayerAdaptor*>();
    ASSERT_NE(adaptor, nullptr);
    adaptor->SetPosition(QDBusObjectPath(veskMprisTrackObjectPath(trackFor(first).id)), qlonglong(2 * kMicroseconds));
    // Before the engine comes to it, the next track is loaded.
    loadPaused(trackFor(second));
    QCoreApplication::sendPostedEvents();
    // A seek made moves the player's time at once.
    EXPECT_EQ(h.engine->player().currentTime(), 0.0) << "the position was applied to the track loaded since";
    EXPECT_EQ(position(), 0);
}

TEST_F(PlayerEngineRemote, HeldSeekMovesInTwoSecondStepsWithinTheTrack)
{
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate * 3);
    ASSERT_FALSE(path.isEmpty());
    loadPaused(trackFor(path));
    h.progress.clear();

    h.engine->handleRemoteSeekCommand(PlayerEngine::RemoteSeekEvent::BeginSeeking, +1);
    ASSERT_EQ(h.progress.size(), 1u);
    EXPECT_EQ(h.progress[0].time, 2.0);
    EXPECT_EQ(h.progress[0].duration, 3.0);
    ASSERT_TRUE(waitUntil([&] { return h.progress.size() >= 3; }, kEngineTimeout));
    // Later steps stop at the end.
    EXPECT_EQ(h.progress[1].time, 3.0);
    EXPECT_EQ(h.progress[2].time, 3.0);
    h.engine->handleRemoteSeekCommand(PlayerEngine::RemoteSeekEvent::EndSeeking, 0);
    const size_t steps = h.progress.size();
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(h.progress.size(), steps);

    // Backwards stops at the start.
    h.engine->handleRemoteSeekCommand(PlayerEngine::RemoteSeekEvent::BeginSeeking, -1);
    ASSERT_TRUE(waitUntil([&] { return h.progress.back().time == 0.0; }, kEngineTimeout));
    h.engine->pause();
    const size_t afterPause = h.progress.size();
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(h.progress.size(), afterPause);
}

TEST_F(PlayerEngineRemote, ArtworkIsPublishedAsAPrivateFile)
{
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate);
    ASSERT_FALSE(path.isEmpty());
    loadPaused(trackFor(path));
    EXPECT_FALSE(toMap(property(QStringLiteral("Metadata"))).contains(QStringLiteral("mpris:artUrl")));

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    h.engine->setCurrentArtwork(image);
    h.engine->updateNowPlayingInfo();
    const QUrl art(toMap(property(QStringLiteral("Metadata"))).value(QStringLiteral("mpris:artUrl")).toString());
    ASSERT_TRUE(art.isLocalFile());
    const QFileInfo file(art.toLocalFile());
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
    EXPECT_EQ(QImage(file.filePath()).pixel(0, 0), image.pixel(0, 0));

    // A new track drops the old artwork and its file.
    loadPaused(trackFor(path));
    EXPECT_FALSE(toMap(property(QStringLiteral("Metadata"))).contains(QStringLiteral("mpris:artUrl")));
    EXPECT_FALSE(file.exists() && QFileInfo(file.filePath()).exists());
}

TEST_F(PlayerEngineRemote, PlayWithNothingLoadedReportsNotPlaying)
{
    dbusSend({kPlayerInterface + QStringLiteral(".Play")});
    ASSERT_TRUE(waitUntil([&] { return !h.playingChanges.empty(); }));
    EXPECT_EQ(h.playingChanges, std::vector<bool>{false});
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

// What a desktop widget shows while tracks change: the status follows what
// the engine means to do. Loading the next track, opening its output or
// republishing Now Playing meanwhile (as the owner does when artwork
// arrives) never shows Paused while music goes on.
TEST_F(PlayerEngineRemote, StatusIsTheSettledStateThroughTrackChangesAndErrors)
{
    const QString first = makeToneFile(h.folder, QStringLiteral("first.flac"), kEngineTestRate * 3);
    const QString second = makeToneFile(h.folder, QStringLiteral("second.flac"), kEngineTestRate * 3);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const QString broken = h.folder + QStringLiteral("/broken.flac");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("fLaC") + QByteArray(64, '\x7f'));
    }
    StatusRecorder recorder;
    ASSERT_TRUE(m_client.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), &recorder,
        SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    const auto status = [&] { return property(QStringLiteral("PlaybackStatus")).toString(); };
    QImage artwork(8, 8, QImage::Format_RGB32);
    artwork.fill(Qt::blue);

    const struct {
        const char* step;
        QString path;
        double start;
    } steps[] = {
        {"first start", first, 0},
        {"next", second, 0},
        {"next again", first, 0},
        {"restored session at its saved position", second, 1.5},
        {"next after an error", first, 0},
    };
    for (const auto& step : steps) {
        if (QLatin1String(step.step) == QLatin1String("next after an error")) {
            h.failures.clear();
            h.engine->play(trackFor(broken), true, 0, 1.0f);
            ASSERT_TRUE(waitUntil([&] { return !h.failures.isEmpty(); }, kEngineTimeout));
            EXPECT_EQ(status(), QStringLiteral("Paused")) << "a track that failed is not playing";
        }
        status(); // everything sent so far has arrived
        recorder.statuses.clear();
        h.playingChanges.clear();
        h.engine->play(trackFor(step.path), true, step.start, 1.0f);
        EXPECT_EQ(status(), QStringLiteral("Playing")) << step.step << ": while loading";
        h.engine->setCurrentArtwork(artwork);
        h.engine->updateNowPlayingInfo();
        ASSERT_TRUE(waitUntil([&] { return !h.playingChanges.empty() && h.playingChanges.back(); }, kEngineTimeout))
            << step.step;
        h.engine->updateNowPlayingInfo();
        EXPECT_EQ(status(), QStringLiteral("Playing")) << step.step;
        EXPECT_FALSE(recorder.statuses.contains(QStringLiteral("Paused")))
            << step.step << ": " << recorder.statuses.join(QStringLiteral(" -> ")).toStdString();
    }

    h.engine->pause();
    EXPECT_EQ(status(), QStringLiteral("Paused"));
}

// An output that takes no configuration, as the track starts: the engine
// says it does not play before the warning is shown, the desktop reads
// Paused where the track stands, and Play tries the output again (in vain
// while it still refuses) rather than saying Playing with nothing heard.
// Once the output takes the track, Play plays it from there.
TEST_F(PlayerEngineRemote, AnOutputThatCannotBeConfiguredLeavesTheTrackPausedAndPlayTriesAgain)
{
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate * 3 / 2);
    ASSERT_FALSE(path.isEmpty());
    const QString refusal = QStringLiteral(
        "The output device \u201Cdefault\u201D could not be configured (ALSA error -22: Invalid argument).");
    const auto status = [&] { return property(QStringLiteral("PlaybackStatus")).toString(); };
    const auto playedTrue = [&] { return std::count(h.playingChanges.begin(), h.playingChanges.end(), true); };
    const struct {
        const char* name;
        bool autoplay;
        double start;
    } rows[] = {
        {"played from its start", true, 0},
        {"restored paused at its saved position", false, 1.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        h.engine->stop();
        // The output is opened afresh, as for a session's first track (the
        // one of the row before stayed open).
        h.engine->player().releaseOutput();
        h.playingChanges.clear();
        h.progress.clear();
        h.warnings.clear();
        {
            const ConstrainedAlsaOutput refusing({48000, 0, true});
            h.engine->play(trackFor(path), row.autoplay, row.start, 1.0f);
            ASSERT_TRUE(waitUntil([&] {
                return h.engine->player().currentItem()
                    && h.engine->player().currentItem()->status() != VeskPlayerItem::Status::Unknown;
            }, kEngineTimeout));
            ASSERT_FALSE(h.warnings.isEmpty());
            EXPECT_EQ(h.warnings.back(), refusal);
            EXPECT_EQ(playedTrue(), 0);
            ASSERT_FALSE(h.playingChanges.empty());
            EXPECT_FALSE(h.playingChanges.back());
            EXPECT_TRUE(h.failures.isEmpty()) << "the track itself is not at fault";
            EXPECT_FALSE(h.engine->shouldPlayWhenReady());
            EXPECT_EQ(status(), QStringLiteral("Paused"));
            EXPECT_EQ(position(), qlonglong(row.start * kMicroseconds));
            ASSERT_FALSE(h.progress.empty());
            EXPECT_EQ(h.progress.back().time, row.start);

            const qsizetype warned = h.warnings.size();
            dbusSend({kPlayerInterface + QStringLiteral(".Play")});
            ASSERT_TRUE(waitUntil([&] { return h.warnings.size() > warned || playedTrue() > 0; }, kEngineTimeout));
            EXPECT_EQ(playedTrue(), 0);
            ASSERT_GT(h.warnings.size(), warned) << "Play did not try the output again";
            EXPECT_EQ(h.warnings.back(), refusal);
            EXPECT_FALSE(h.playingChanges.back());
            EXPECT_EQ(status(), QStringLiteral("Paused"));
            EXPECT_EQ(position(), qlonglong(row.start * kMicroseconds));
        }
        const int ended = h.endedCount;
        dbusSend({kPlayerInterface + QStringLiteral(".Play")});
        ASSERT_TRUE(waitUntil([&] { return playedTrue() > 0; }, kEngineTimeout));
        EXPECT_EQ(status(), QStringLiteral("Playing"));
        ASSERT_TRUE(waitUntil([&] { return h.endedCount == ended + 1; }, kEngineTimeout));
        h.engine->stop();
        h.engine->player().releaseOutput(); // the WAV file is complete once closed
        const auto written = readWrittenWav(h.alsaFolder + QStringLiteral("/default-%1.wav").arg(kEngineTestRate));
        EXPECT_NEAR(double(written.frames), (1.5 - row.start) * kEngineTestRate,
            PlayerEngine::kSeekToleranceSeconds * kEngineTestRate);
    }
    EXPECT_TRUE(h.failures.isEmpty());
}

// Playing the current track again, as repeat one does at its end, takes the
// position back to its start under the same metadata: Seeked says so.
// Another track needs none, its new metadata tells.
TEST_F(PlayerEngineRemote, PlayingTheCurrentTrackAgainSignalsSeeked)
{
    const QString first = makeToneFile(h.folder, QStringLiteral("first.flac"), kEngineTestRate * 3);
    const QString second = makeToneFile(h.folder, QStringLiteral("second.flac"), kEngineTestRate * 3);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    SeekedRecorder recorder;
    ASSERT_TRUE(m_client.connect(QString(), kPath, kPlayerInterface, QStringLiteral("Seeked"), &recorder,
        SLOT(seeked(qlonglong))));

    for (const QString& path : {first, second, second}) {
        const bool again = h.engine->currentTrack() && h.engine->currentTrack()->id == trackFor(path).id;
        SCOPED_TRACE(again ? "the same track again" : "another track");
        h.playingChanges.clear();
        h.engine->play(trackFor(path), true, 0, 1.0f);
        ASSERT_TRUE(waitUntil([&] { return !h.playingChanges.empty() && h.playingChanges.back(); }, kEngineTimeout));
        if (again) {
            ASSERT_TRUE(waitUntil([&] { return recorder.positions.size() == 1; }));
            EXPECT_LT(recorder.positions.front(), kToleranceMicroseconds);
        } else {
            position(); // everything sent so far has arrived
            EXPECT_TRUE(recorder.positions.isEmpty());
        }
        recorder.positions.clear();
        ASSERT_TRUE(waitUntil([&] { return position() >= 500'000; }, kEngineTimeout));
    }
}

// CanPlay, CanGoNext and CanGoPrevious tell what the owner's queue allows;
// Play with nothing loaded goes to the owner; Volume is the player's.
TEST_F(PlayerEngineRemote, AbilitiesComeFromTheQueueAndVolumeIsThePlayers)
{
    const auto flag = [&](const char* name) { return property(QString::fromLatin1(name)).toBool(); };
    h.engine->setRemoteQueueAbilities({false, false, false});
    for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        EXPECT_FALSE(flag(name)) << name << " with an empty queue";
    dbusSend({kPlayerInterface + QStringLiteral(".Next")});
    dbusSend({kPlayerInterface + QStringLiteral(".Play")});
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(h.remoteNextCount, 0);
    EXPECT_TRUE(h.playingChanges.empty());

    // A queue with something playable but nothing loaded yet.
    int startsAsked = 0;
    h.engine->onRemotePlayWithoutTrack = [&startsAsked] { ++startsAsked; };
    h.engine->setRemoteQueueAbilities({true, true, false});
    EXPECT_TRUE(flag("CanPlay"));
    EXPECT_TRUE(flag("CanPause"));
    EXPECT_TRUE(flag("CanGoNext"));
    EXPECT_FALSE(flag("CanGoPrevious"));
    dbusSend({kPlayerInterface + QStringLiteral(".Play")});
    dbusSend({kPlayerInterface + QStringLiteral(".PlayPause")});
    ASSERT_TRUE(waitUntil([&] { return startsAsked == 2; }));

    // A loaded track can be played whatever the queue says.
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate);
    ASSERT_FALSE(path.isEmpty());
    h.engine->setRemoteQueueAbilities({false, false, false});
    loadPaused(trackFor(path));
    EXPECT_TRUE(flag("CanPlay"));
    EXPECT_TRUE(flag("CanPause"));
    EXPECT_FALSE(flag("CanGoNext"));

    h.engine->setVolume(0.4f);
    EXPECT_EQ(property(QStringLiteral("Volume")).toDouble(), double(0.4f));
    const auto setVolume = [&](double volume) {
        call(kProperties, QStringLiteral("Set"),
            {kPlayerInterface, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(volume))});
    };
    // Without an owner to ask, the engine applies a new volume itself.
    setVolume(0.25);
    ASSERT_TRUE(waitUntil([&] { return property(QStringLiteral("Volume")).toDouble() == 0.25; }));
    EXPECT_EQ(h.engine->composedVolume(), 0.25f);
    std::vector<float> asked;
    h.engine->onRemoteVolume = [&asked](float volume) { asked.push_back(volume); };
    setVolume(2.0);
    ASSERT_TRUE(waitUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked, std::vector<float>{1.0f});
}

} // namespace

#include "PlayerEngineRemoteTests.moc"
