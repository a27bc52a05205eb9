#include "state/AppStateTestSupport.h"

#include "playback/PlayerEngineTestSupport.h"

#include "radio/InternetRadioStore.h"
#include "radio/RadioStationFile.h"

#include "support/LoopbackHttpServer.h"
#include "support/SampleComparison.h"
#include "support/media/DecodedAudio.h"
#include "playback/PlayerEngine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

InternetRadioStation radioStation(const QString& name, const QString& url, const QString& country = {},
    const QString& codec = {}, std::optional<qint64> bitrate = {})
{
    return InternetRadioStation::make(QUuid::createUuid(), name, QUrl(url), {}, {}, country, {}, codec, bitrate, {},
        false, QDateTime::currentDateTimeUtc());
}

// A station nobody answers: its port on the loopback address is closed.
const QString kSilentStream = QStringLiteral("http://127.0.0.1:9/live");

// Each test gets its own data folder, so the station file is its own.
class AppStateRadioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        setenv("XDG_DATA_HOME", QFile::encodeName(makeScratchFolder(QStringLiteral("data"))).constData(), 1);
    }
    void TearDown() override { setenv("XDG_DATA_HOME", m_previousDataHome.constData(), 1); }

private:
    QByteArray m_previousDataHome;
};

// An MP3 stream as an internet radio server sends it: the "ICY 200 OK"
// status line, station headers, and a title block after every
// `kMetaInterval` bytes of audio. The titles change at the blocks given;
// every other block is empty. With `holdOpen` the stream does not end.
class IcyStream {
public:
    static constexpr int kMetaInterval = 4096;

    IcyStream(QByteArray audio, QMap<int, QByteArray> titlesAtBlock, bool holdOpen)
        : m_audio(std::move(audio))
        , m_titles(std::move(titlesAtBlock))
        , m_holdOpen(holdOpen)
    {
    }

    QUrl url() const { return m_server.url(QStringLiteral("/live")); }
    QByteArray metaDataAsked() const
    {
        std::lock_guard lock(m_mutex);
        return m_metaDataAsked;
    }

private:
    void serve(LoopbackHttpServer::Connection& c)
    {
        {
            std::lock_guard lock(m_mutex);
            m_metaDataAsked = c.request().header("Icy-MetaData");
        }
        if (!c.send("ICY 200 OK\r\nicy-name: Loopback FM\r\nicy-br: 128\r\nicy-metaint: "
                + QByteArray::number(kMetaInterval) + "\r\nContent-Type: audio/mpeg\r\n\r\n"))
            return;
        for (int block = 0, offset = 0; offset < m_audio.size(); ++block, offset += kMetaInterval) {
            QByteArray chunk = m_audio.mid(offset, kMetaInterval);
            const bool last = offset + kMetaInterval >= m_audio.size();
            if (last)
                break;  // a short last chunk is followed by no block
            chunk += metaBlock(m_titles.value(block));
            if (!c.send(chunk))
                return;
        }
        c.send(m_audio.mid((m_audio.size() - 1) / kMetaInterval * kMetaInterval));
        if (m_holdOpen)
            c.pause(std::chrono::seconds(30));
    }

    static QByteArray metaBlock(const QByteArray& title)
    {
        if (title.isEmpty())
            return QByteArray(1, '\0');
        QByteArray text = "StreamTitle='" + title + "';";
        const int units = int((text.size() + 15) / 16);
        text.resize(units * 16, '\0');
        return char(units) + text;
    }

    QByteArray m_audio;
    QMap<int, QByteArray> m_titles;
    bool m_holdOpen;
    mutable std::mutex m_mutex;
    QByteArray m_metaDataAsked;
    LoopbackHttpServer m_server{[this](LoopbackHttpServer::Connection& c) { serve(c); }};
};

// A few seconds of the test sine as MP3; empty when the tool cannot make one.
QString makeMp3(const QString& folder, int frames)
{
    if (!ffmpegHasEncoder(QStringLiteral("libmp3lame")))
        return {};
    const QString path = folder + QStringLiteral("/stream.mp3");
    const std::vector<float> samples = makeSine(frames, kEngineTestRate, kEngineTestChannels);
    return encodeWithFfmpeg(samples, kEngineTestRate, kEngineTestChannels, path,
               {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k")})
        ? path
        : QString();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(AppStateRadioTest, AStationReplacesTheQueueWithItsStreamTrack)
{
    StateHarness h;
    h.sessionServices->restoresQueue = true;
    AppState& state = *h.state;
    const QList<Track> queue = h.makeQueue(QStringLiteral("a b c"));
    state.replaceQueue(queue, 2);

    const InternetRadioStation station =
        radioStation(QStringLiteral("  Night\n  Shift  "), kSilentStream, QStringLiteral("Germany"), QStringLiteral("AAC"), 64);
    state.setErrorMessage(QStringLiteral("old"));
    state.startRadio(station);

    ASSERT_TRUE(state.isStreamingRadio());
    EXPECT_EQ(state.sessions().currentRadioStation(), station);
    EXPECT_TRUE(state.playbackStatePersistence().suppressPlaybackPersistence());
    EXPECT_FALSE(state.errorMessage());
    ASSERT_EQ(state.tracks().size(), 1);
    const Track& stream = state.tracks().first();
    EXPECT_EQ(stream.id, kSilentStream);
    EXPECT_EQ(stream.url, QUrl(kSilentStream));
    EXPECT_EQ(stream.title, QStringLiteral("Night Shift"));
    EXPECT_EQ(stream.subtitle, QStringLiteral("Germany \u00B7 AAC \u00B7 64 kbps"));
    EXPECT_TRUE(stream.isAvailable);
    EXPECT_EQ(state.queue().pathSnapshot(), QStringList{kSilentStream});
    EXPECT_EQ(state.currentIndex(), 0);
    EXPECT_EQ(h.player().currentTrack(), stream);
    EXPECT_TRUE(h.player().shouldPlayWhenReady());
    EXPECT_EQ(state.sessions().queueSnapshot(TemporarySession::radio)->tracks, queue);
    EXPECT_EQ(state.sessions().queueSnapshot(TemporarySession::radio)->currentIndex, 2);

    // Another station: the first one's queue comes back without playing and
    // is set aside again, as not playing.
    state.startRadio(radioStation(QString(), QStringLiteral("HTTPS://127.0.0.1:9/other")));
    ASSERT_TRUE(state.isStreamingRadio());
    EXPECT_EQ(state.tracks().first().title, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(state.tracks().first().subtitle, QStringLiteral("Stream"));
    EXPECT_EQ(state.sessions().queueSnapshot(TemporarySession::radio)->tracks, queue);
    EXPECT_FALSE(state.sessions().queueSnapshot(TemporarySession::radio)->wasPlaying);

    state.sessions().stopRadio(true);
    EXPECT_FALSE(state.isStreamingRadio());
    EXPECT_FALSE(state.sessions().currentRadioStation());
    EXPECT_FALSE(state.playbackStatePersistence().suppressPlaybackPersistence());
    EXPECT_EQ(state.tracks(), queue);
    EXPECT_EQ(state.currentIndex(), 2);
    EXPECT_EQ(h.player().currentTrack()->id, queue[2].id);
    EXPECT_FALSE(h.player().shouldPlayWhenReady());
}

TEST_F(AppStateRadioTest, RefusedStationsLeaveEverythingAsItWas)
{
    StateHarness h;
    AppState& state = *h.state;
    const QList<Track> queue = h.makeQueue(QStringLiteral("a b"));
    state.replaceQueue(queue, 0);
    struct Case {
        QString url;
        QString message;
        bool scanning;
    };
    for (const Case& c : {Case{QStringLiteral("ftp://radio.example/live"), TemporarySessions::kInvalidRadioStationMessage, false},
             Case{QStringLiteral("icy://radio.example/live"), TemporarySessions::kInvalidRadioStationMessage, false},
             Case{QStringLiteral("http:///live"), TemporarySessions::kInvalidRadioStationMessage, false},
             Case{QStringLiteral("file:///srv/live.mp3"), TemporarySessions::kInvalidRadioStationMessage, false},
             Case{kSilentStream, TemporarySessions::kRadioWaitMessage, true}}) {
        state.queueIntake().setScanning(c.scanning, QString());
        state.startRadio(radioStation(QStringLiteral("S"), c.url));
        EXPECT_EQ(state.errorMessage(), c.message) << c.url.toStdString();
        EXPECT_FALSE(state.isStreamingRadio()) << c.url.toStdString();
        EXPECT_EQ(state.tracks(), queue);
    }
    state.queueIntake().setScanning(false, QString());
}

// A station served the way radio servers do: it plays like the MP3 file
// decoded directly, its titles come in order, and when the stream ends the
// queue comes back where it was, playing as it was.
TEST_F(AppStateRadioTest, AnIcyStreamPlaysWithItsTitlesAndGivesTheQueueBack)
{
    const QString alsaFolder = installOutputDeviceAlsaConfig();
    StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
    h.sessionServices->restoresQueue = true;
    AppState& state = *h.state;
    const QString mp3 = makeMp3(h.folder, 5 * kEngineTestRate);
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg cannot encode MP3 here";
    // The second title is Windows-1252, as older servers send it. Opening
    // the stream reads well ahead: the titles change after that.
    IcyStream server(contents(mp3), {{0, "First"}, {10, "Caf\xe9 \x96 Live"}, {15, "Third \xe2\x80\x94 UTF-8"}}, false);

    const QList<Track> queue = h.makeQueue(QStringLiteral("a b c"));
    state.replaceQueue(queue, 1);
    state.trackEnd().handlePlayingChanged(true);
    state.setVolume(1.0f);
    // What the engine is given once the queue is back (its test files hold
    // no audio, so the load fails right after and adds nothing to the output).
    std::optional<Track> resumed;
    bool resumedPlaying = false;
    QObject::connect(&h.player(), &PlayerEngine::playerVolumeApplied, [&] {
        if (!state.isStreamingRadio() && !resumed) {
            resumed = h.player().currentTrack();
            resumedPlaying = h.player().shouldPlayWhenReady();
        }
    });

    QStringList titles;
    QObject::connect(&state, &AppState::currentStreamTitleChanged, [&] {
        if (state.currentStreamTitle())
            titles.append(*state.currentStreamTitle());
    });
    state.startRadio(radioStation(QStringLiteral("Loopback"), server.url().toString()));
    ASSERT_TRUE(state.isStreamingRadio());
    ASSERT_TRUE(waitUntil([&] { return !state.isStreamingRadio(); }, kEngineTimeout));

    EXPECT_EQ(server.metaDataAsked(), "1");
    EXPECT_EQ(titles, (QStringList{QStringLiteral("First"), QStringLiteral("Caf\u00e9 \u2013 Live"),
                          QStringLiteral("Third \u2014 UTF-8")}));
    EXPECT_FALSE(state.currentStreamTitle());
    EXPECT_EQ(state.tracks(), queue);
    EXPECT_EQ(state.currentIndex(), 1);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->id, queue[1].id);
    EXPECT_TRUE(resumedPlaying);

    h.stop(); // closes the output
    const std::vector<float> captured =
        trimmedSilence(readCapturedFloats(alsaFolder + QStringLiteral("/default-%1.wav").arg(kEngineTestRate)));
    const std::vector<float> direct = trimmedSilence(decodeAll(mp3));
    ASSERT_FALSE(direct.empty());
    // The same samples from the same first one. A stream has no length to
    // trim the encoder's padding against, so at most the last MP3 frame's
    // padding follows.
    ASSERT_GE(captured.size(), direct.size());
    EXPECT_LT(captured.size() - direct.size(), size_t(1152 * kEngineTestChannels));
    EXPECT_LE(maxDifference(captured.data(), direct.data(), direct.size()), 1e-6f);
}

// Stop during a stream puts the queue back at its position, paused as it was.
TEST_F(AppStateRadioTest, StopGivesBackAPausedQueueWhereItWas)
{
    installOutputDeviceAlsaConfig();
    StateHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
    h.sessionServices->restoresQueue = true;
    AppState& state = *h.state;
    const QString mp3 = makeMp3(h.folder, 2 * kEngineTestRate);
    if (mp3.isEmpty())
        GTEST_SKIP() << "ffmpeg cannot encode MP3 here";
    IcyStream server(contents(mp3), {{0, "Held"}}, true);

    const QList<Track> queue = h.makeQueue(QStringLiteral("a b c"));
    state.replaceQueue(queue, 2);
    state.startRadio(radioStation(QStringLiteral("Loopback"), server.url().toString()));
    ASSERT_TRUE(waitUntil([&] { return state.currentStreamTitle() == QStringLiteral("Held"); }, kEngineTimeout));

    state.sessions().stopRadio(true);
    EXPECT_FALSE(state.isStreamingRadio());
    EXPECT_FALSE(state.currentStreamTitle());
    EXPECT_EQ(state.tracks(), queue);
    EXPECT_EQ(state.currentIndex(), 2);
    EXPECT_EQ(h.player().currentTrack()->id, queue[2].id);
    EXPECT_FALSE(h.player().shouldPlayWhenReady());
    EXPECT_FALSE(state.isPlaying());
}

TEST_F(AppStateRadioTest, ImportReportsWhatItFoundAndTheStoreIsSavedAtQuit)
{
    StateHarness h;
    AppState& state = *h.state;
    const QString list = h.folder + QStringLiteral("/list.m3u");
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#EXTINF:-1,Imported One\nhttp://one.example/s\nhttp://two.example/s\n");
    file.close();
    const QList<QUrl> files{QUrl::fromLocalFile(list)};
    const qsizetype seeded = h.sessionStores().radio().stations().size();

    state.sessions().importRadioPlaylist(files);
    // One import at a time.
    state.sessions().importRadioPlaylist(files);
    EXPECT_EQ(state.errorMessage(), TemporarySessions::kRadioImportRunningMessage);
    state.setErrorMessage(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !state.sessions().isImportingRadioPlaylist(); }));
    EXPECT_FALSE(state.errorMessage());
    EXPECT_EQ(h.sessionStores().radio().stations().size(), seeded + 2);

    state.sessions().importRadioPlaylist(files);
    ASSERT_TRUE(waitUntil([&] { return !state.sessions().isImportingRadioPlaylist(); }));
    EXPECT_EQ(state.errorMessage(), TemporarySessions::kNoNewRadioStreamMessage);

    // The delayed save has not run yet: quitting writes the list.
    state.prepareForTermination();
    const QList<InternetRadioStation> saved = RadioStationFile::load(RadioStationFile::defaultPath());
    EXPECT_EQ(saved.size(), seeded + 2);
}

// A queue whose current file needs converting first: starting a station
// stops its conversion from playing over the stream, and Stop resumes it
// through the conversion again rather than handing the file to the engine.
TEST_F(AppStateRadioTest, AConvertedFormatIsSetAsideAndResumedThroughItsConversion)
{
    StateHarness h;
    h.sessionServices->restoresQueue = true;
    AppState& state = *h.state;
    const QString path = h.folder + QStringLiteral("/b.wv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QList<Track> queue = h.makeQueue(QStringLiteral("a"));
    queue.append(stateTestTrack(path));
    state.replaceQueue(queue, std::nullopt);
    state.playTrack(1);
    ASSERT_TRUE(state.operations().preparedAudio.isRunning());

    state.startRadio(radioStation(QStringLiteral("S"), kSilentStream));
    EXPECT_FALSE(state.operations().preparedAudio.isRunning());

    state.sessions().stopRadio(true);
    EXPECT_EQ(state.currentIndex(), 1);
    EXPECT_EQ(h.services->count(QStringLiteral("prepare audio ") + queue[1].id), 2);
}
