/*
 * Checks how tracks in formats the player does not open are converted to cached .caf files and
 * handed to it in the track's place. Playing such a track starts a preparation with its own id;
 * the result reaches the player later through the event loop, so the tests wait for the player,
 * for an error or for the preparation to go idle before they compare. They cover reuse and repair
 * of the cache, failures, results that are no longer wanted, and the restore after a restart.
 */
#include "state/AppStateTestSupport.h"

#include "support/SineSignal.h"
#include "support/FfmpegTool.h"

#include "state/preparedaudio/PreparedAudioCache.h"
#include "playback/PlayerEngine.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// A state whose preparation really converts, with sources made by ffmpeg.
class PreparedAudioHarness : public StateHarness {
public:
    PreparedAudioHarness() { preparer->preparesAudio = true; }

    // Writes a stereo sine tone and picks the codec by file name: .wv becomes WavPack, which needs
    // converting, and other names become FLAC, which the player opens itself. The title is the
    // name without its suffix, "song" for song.wv.
    Track source(const QString& name, double seconds = 1.0)
    {
        const QString path = folder + QLatin1Char('/') + name;
        const int frames = int(44'100 * seconds);
        EXPECT_TRUE(encodeWithFfmpeg(makeSine(frames, 44'100, 2), 44'100, 2, path,
            {QStringLiteral("-c:a"), name.endsWith(QLatin1String(".wv")) ? QStringLiteral("wavpack")
                                                                        : QStringLiteral("flac")}));
        return stateTestTrack(path, true, QFileInfo(path).baseName());
    }

    // Makes a file with an audio suffix of the caller's choice but 1150 bytes of text inside (23
    // bytes, 50 times), so that preparation is attempted and fails on the content.
    Track textFile(const QString& name)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("plain words, not audio\n").repeated(50));
        return stateTestTrack(path, true, name);
    }

    // The file the player was last handed, once it is a converted one.
    std::optional<Track> playedPrepared(const QString& id)
    {
        std::optional<Track> played;
        // A prepared track keeps the id of its source while its url points to the converted file,
        // so both are looked at.
        waitUntil([&] {
            played = player().currentTrack();
            return played && played->id == id && played->url.toLocalFile().endsWith(QLatin1String(".caf"));
        });
        return played && played->id == id ? played : std::nullopt;
    }

    bool preparationIdle() { return waitUntil([&] { return !state->operations().preparedAudio.isRunning(); }); }
};

// Lets queued results arrive for `ms` milliseconds.
void settle(int ms)
{
    (void)waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// The inode tells a rewritten file from a reused one even when name and size are equal. It is 0
// when the file cannot be examined.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

TEST(AppStatePreparedAudio, ConvertsOnceAndPlaysTheCachedFileInTheTracksPlace)
{
    PreparedAudioHarness h;
    const Track wv = h.source(QStringLiteral("song.wv"));
    h.state->replaceQueue({wv}, std::nullopt);
    h.state->playTrack(0, false, true);
    // Nothing has been waited for yet: a track still in preparation counts neither as playing nor
    // as failed.
    EXPECT_FALSE(h.state->isPlaying());
    EXPECT_FALSE(h.state->errorMessage().has_value());

    const std::optional<Track> played = h.playedPrepared(wv.id);
    ASSERT_TRUE(played.has_value());
    const QString cached = played->url.toLocalFile();
    EXPECT_EQ(QFileInfo(cached).path(), PreparedAudioCache::directory());
    EXPECT_EQ(played->title, wv.title);
    EXPECT_TRUE(played->isAvailable);
    // The mask covers Qt's permission bits for group (0x0070) and others (0x0007). A file its
    // owner alone may read and write gives 0x6600, which leaves 0; group read would leave 0x0040.
    EXPECT_EQ(QFileInfo(cached).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(PreparedAudioCache::directory()).permissions() & 0x0077, 0);
    EXPECT_FALSE(h.state->errorMessage().has_value());

    // A second play reuses the file: a conversion would commit a new inode.
    const ino_t first = inodeOf(cached);
    h.state->playTrack(0, false, true);
    ASSERT_TRUE(h.playedPrepared(wv.id).has_value());
    // The player can still hold the .caf of the first play, in which case playedPrepared returns
    // at once. Waiting for idle makes sure the second preparation is over before the inodes are
    // compared.
    ASSERT_TRUE(h.preparationIdle());
    EXPECT_EQ(h.player().currentTrack()->url.toLocalFile(), cached);
    EXPECT_EQ(inodeOf(cached), first);

    // A damaged cache file under the name is converted again.
    QFile::resize(cached, 0);
    h.state->playTrack(0, false, true);
    ASSERT_TRUE(h.playedPrepared(wv.id).has_value());
    ASSERT_TRUE(h.preparationIdle());
    EXPECT_GT(QFileInfo(cached).size(), 0);
}

TEST(AppStatePreparedAudio, AFailureNamesTheFileAndItsCauseAndLeavesThePlayerStopped)
{
    PreparedAudioHarness h;
    const Track bad = h.textFile(QStringLiteral("notes.ape"));
    h.state->replaceQueue({bad}, std::nullopt);
    // Asked to play at once, so the stopped player below is the result of the failure and not of
    // the request.
    h.state->playTrack(0, true, true);
    ASSERT_TRUE(waitUntil([&] { return h.state->errorMessage().has_value(); }));
    EXPECT_EQ(*h.state->errorMessage(), QStringLiteral("Could not prepare notes.ape: \u201Cnotes.ape\u201D is not an "
                                                       "audio file that can be played, or it is damaged."));
    EXPECT_FALSE(h.state->isPlaying());
    // The failed track stays the current one in the queue although the player holds no track.
    EXPECT_EQ(h.state->currentIndex(), std::optional<qsizetype>(0));
    EXPECT_FALSE(h.player().currentTrack().has_value());
    // Names that begin with a dot are not listed without the Hidden flag. Finished files may be in
    // the directory too, so the prefix is what is checked.
    const QStringList left = QDir(PreparedAudioCache::directory()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith(QLatin1String(".vesk-prepare-"))) << name.toStdString();
}

TEST(AppStatePreparedAudio, ASupersededPreparationNeitherPlaysNorReports)
{
    PreparedAudioHarness h;
    // Two minutes, 120 * 44100 = 5,292,000 frames, so that this conversion is far from done when
    // the next playTrack follows directly.
    const Track longWv = h.source(QStringLiteral("long.wv"), 120);
    const Track otherWv = h.source(QStringLiteral("other.wv"));
    const Track flac = h.source(QStringLiteral("plain.flac"));
    h.state->replaceQueue({longWv, otherWv, flac}, std::nullopt);

    // Another converted track: the first is cancelled, the second plays.
    h.state->playTrack(0, false, true);
    h.state->playTrack(1, false, true);
    ASSERT_TRUE(h.playedPrepared(otherWv.id).has_value());
    ASSERT_TRUE(h.preparationIdle());
    EXPECT_FALSE(h.state->errorMessage().has_value());

    // A track the player opens itself: the conversion's result is dropped.
    h.state->playTrack(0, false, true);
    h.state->playTrack(2, false, true);
    ASSERT_TRUE(waitUntil([&] { return h.player().currentTrack() && h.player().currentTrack()->id == flac.id; }));
    // A late result would arrive through the event loop, so it gets 300 ms to do harm before the
    // url is compared.
    settle(300);
    EXPECT_EQ(h.player().currentTrack()->url, flac.url);
    EXPECT_FALSE(h.state->errorMessage().has_value());

    // The current track removed while it converts: nothing plays.
    h.state->playTrack(1, false, true);
    h.state->removeTracks({1});
    ASSERT_TRUE(h.preparationIdle());
    settle(200);
    EXPECT_NE(h.player().currentTrack()->id, otherWv.id);
}

// A track that stopped being the current one before its preparation could
// begin is not converted at all.
TEST(AppStatePreparedAudio, ATrackNoLongerCurrentIsNotConverted)
{
    PreparedAudioHarness h;
    // The harness now leaves the request unconverted, which holds the preparation at the point
    // where it has an id but no work has begun.
    h.preparer->preparesAudio = false;
    const Track wv = h.source(QStringLiteral("dropped.wv"));
    h.state->replaceQueue({wv}, std::nullopt);
    h.state->playTrack(0, false, true);
    const QUuid id = h.state->operations().preparedAudio.currentId();
    h.state->removeTracks({0});
    // Removing the track does not withdraw the id. A check of the id alone would let the
    // conversion run, so the track itself has to be compared with the current one.
    ASSERT_TRUE(h.state->operations().preparedAudio.isCurrent(id));

    ASSERT_NE(h.preparer->client, nullptr);
    // Naming the base class skips the harness's override and runs the real preparation, by hand,
    // with the id from before the removal.
    h.preparer->AudioPreparer::prepareAudioForPlayback(*h.preparer->client, wv, false, 0, 1.0f, id);
    ASSERT_TRUE(h.preparationIdle());
    settle(300);
    // Works out where the converted file would be for this source, so its size shows whether a
    // conversion took place.
    const auto target = PreparedAudioCache::locate(wv.url.toLocalFile(), PreparedAudioCache::directory(), {});
    ASSERT_TRUE(target.ok());
    EXPECT_LT(target->cachedFileSize, 1);
    EXPECT_FALSE(h.state->errorMessage().has_value());
}

// Every load of the current track routes the converted formats through
// preparation, not only a play from the queue.
TEST(AppStatePreparedAudio, RestoredCurrentTrackIsPreparedToo)
{
    // The plain harness is enough here: the test counts the request to prepare and needs no
    // converted audio, so an empty file will do as the source.
    StateHarness h;
    const Track wv = stateTestTrack(h.folder + QStringLiteral("/restored.wv"));
    QFile file(wv.url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    h.state->replaceQueue({wv}, std::nullopt);
    h.state->playTrack(0, false, true);
    h.state->prepareForTermination();
    h.restart();
    // The play before the restart was recorded as well. Clearing the list leaves the restore as
    // the source of the call counted below.
    h.services->calls.clear();
    h.state->scheduleRestoreSavedPlaybackState(false);
    ASSERT_TRUE(waitUntil([&] { return h.services->count(QStringLiteral("prepare audio ") + wv.id) > 0; }));
}
