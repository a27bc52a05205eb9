/*
 * Exercises QueueScan against real files, folders, links and pipes laid out on disk, so the
 * results depend on actual file system behaviour. A test creates its tree, hands paths to scan()
 * together with the already queued ids and the play-first choice where needed, then reads the
 * batches back as one Run. Tracks may be spread over several batches, while the matched paths,
 * already queued paths and examined count are read from the final one. The last two tests also use
 * the stored title cache, which a completed scan updates and a cancelled one must not create.
 */
#include "state/QueueScanTestSupport.h"

#include "state/saved/TrackMetadataCacheStore.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"

#include <QSet>

#include <fcntl.h>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Drops the order, for folder walks whose listing order the tests do not rely on. It also hides
// duplicates, so a size check is needed beside it where an entry could come twice.
QSet<QString> asSet(const QStringList& list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

} // namespace

// Mixes four wanted files with entries the walk must leave out. The pipe and the upward link would
// make a careless walk hang or loop rather than merely return a wrong list.
TEST_F(QueueScanTest, WalksFoldersKeepingAudioAndSkippingHiddenUnsupportedAndLinkedEntries)
{
    const QString first = file(QStringLiteral("music/a/01 First.mp3"));
    const QString second = file(QStringLiteral("music/a/02_Second.FLAC"));
    const QString deep = file(QStringLiteral("music/b/c/d/Deep Song.ogg"));
    const QString wave = file(QStringLiteral("music/b/tone.wav"));
    const QString hidden = file(QStringLiteral("music/a/.hidden.mp3"));
    const QString insideHidden = file(QStringLiteral("music/.hidden folder/inside.mp3"));
    file(QStringLiteral("music/a/notes.txt"), "some words");
    file(QStringLiteral("music/a/cover.jpg"), "\xFF\xD8\xFF\xE0");
    const QString outside = file(QStringLiteral("outside/elsewhere.mp3"));
    // Both links lead to a real audio file outside the scanned folder, so following either would
    // add a fifth track.
    ASSERT_EQ(::symlink(QFile::encodeName(at(QStringLiteral("outside"))).constData(),
                  QFile::encodeName(at(QStringLiteral("music/linked folder"))).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                  QFile::encodeName(at(QStringLiteral("music/linked.mp3"))).constData()), 0);
    // Points back to the parent folder; a walk that followed it would enter the same tree again
    // and again.
    ASSERT_EQ(::symlink("..", QFile::encodeName(at(QStringLiteral("music/b/up"))).constData()), 0);
    // Has an audio suffix but is no regular file. Opening a pipe for reading normally blocks until
    // a writer appears, so the type has to be checked before any open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("music/b/pipe.mp3"))).constData(), 0600), 0);
    // A name that is not UTF-8 cannot be named again and is left out.
    const QByteArray latin1Name = QFile::encodeName(at(QStringLiteral("music/b/"))) + "caf\xE9.mp3";
    // Created through the raw system call because the lone byte E9 is not valid UTF-8 and could
    // not come out of a QString encoded as UTF-8.
    const int descriptor = ::open(latin1Name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);

    const Run run = scan({at(QStringLiteral("music"))});
    ::unlink(latin1Name.constData());  // QDir cannot name it to remove it

    EXPECT_EQ(asSet(run.ids()), (QSet<QString>{first, second, deep, wave}));
    // The set comparison above would accept a repeated path; this count would not.
    EXPECT_EQ(run.ids().size(), 4);
    EXPECT_EQ(run.final().matchedPaths.size(), 4);
    EXPECT_TRUE(run.final().isFinal);
    for (const Track& track : run.tracks()) {
        EXPECT_TRUE(track.isAvailable);
        EXPECT_EQ(track.url, QUrl::fromLocalFile(track.id));
        // Titles come from the file name without its leading number and separator, whether that is
        // a space or an underscore: "01 First" gives "First" and "02_Second" gives "Second".
        if (track.id == first) {
            EXPECT_EQ(track.title, QStringLiteral("First"));
        } else if (track.id == second) {
            EXPECT_EQ(track.title, QStringLiteral("Second"));
        } else if (track.id == deep) {
            EXPECT_EQ(track.subtitle, at(QStringLiteral("music/b/c/d")));
        }
    }

    // What the user names is opened, hidden or not: only the walk below it
    // leaves hidden entries out.
    EXPECT_EQ(scan({hidden, at(QStringLiteral("music/.hidden folder"))}).ids(), (QStringList{hidden, insideHidden}));
}

// Covers paths given directly rather than found in a walk. Here a missing audio file still yields
// a track, marked unavailable, while a missing text file or a relative path yields nothing.
TEST_F(QueueScanTest, TopLevelFilesFollowTheirOwnRules)
{
    const QString upper = file(QStringLiteral("Song.MP3"));
    // A folder with an audio suffix must be walked as a folder, not taken for a track.
    const QString album = folder(QStringLiteral("Album.flac"));
    const QString inAlbum = file(QStringLiteral("Album.flac/track.flac"));
    const QString textFile = file(QStringLiteral("readme.txt"), "words");
    const QString goneAudio = at(QStringLiteral("gone/a.mp3"));
    const QString goneText = at(QStringLiteral("gone/a.txt"));
    const QString linkedFolder = at(QStringLiteral("linked"));
    const QString elsewhere = file(QStringLiteral("real/elsewhere.ogg"));
    ASSERT_EQ(::symlink(QFile::encodeName(at(QStringLiteral("real"))).constData(),
                  QFile::encodeName(linkedFolder).constData()), 0);

    // The folder x is never created, so "x/../Song.MP3" can only lead to Song.MP3 if the path is
    // cleaned as text. The slash added to the album must not show up doubled in the id of its
    // file.
    const Run run = scan({upper, album + QLatin1Char('/'), goneAudio, goneText, upper, textFile,
        QStringLiteral("relative/x.mp3"), at(QStringLiteral("x/../Song.MP3")), linkedFolder});

    // A folder given through a link is walked under the name it was given.
    EXPECT_EQ(run.ids(), (QStringList{upper, inAlbum, goneAudio, linkedFolder + QStringLiteral("/elsewhere.ogg")}));
    Q_UNUSED(elsewhere);
    const QList<Track> tracks = run.tracks();
    EXPECT_TRUE(tracks[0].isAvailable);
    EXPECT_FALSE(tracks[2].isAvailable);
    // Song.MP3 three times (a repeat is examined, then found matched), the
    // two folders' files, a.mp3 and readme.txt; the missing a.txt and the
    // relative path are not.
    EXPECT_EQ(run.final().examinedItemCount, 7);
    // With nothing queued beforehand, every match gives a track, so the two lists are equal.
    EXPECT_EQ(run.final().matchedPaths, run.ids());
}

// Separates three results: tracks to add, paths that matched, and matches that were in the queue
// before the scan.
TEST_F(QueueScanTest, AlreadyQueuedFilesGiveNoTrackButAreMatched)
{
    const QString queued = file(QStringLiteral("f/queued.mp3"));
    const QString fresh = file(QStringLiteral("f/fresh.mp3"));
    const QString queuedAndGone = at(QStringLiteral("gone/queued.mp3"));

    const Run run = scan({queued, fresh, queuedAndGone}, {queued, queuedAndGone});

    EXPECT_EQ(run.ids(), QStringList{fresh});
    EXPECT_EQ(run.final().matchedPaths, (QStringList{queued, fresh, queuedAndGone}));
    // The queued file that no longer exists is matched but not listed here, so a caller cannot
    // treat the two lists as interchangeable for queued paths.
    EXPECT_EQ(run.final().alreadyQueuedPaths, QStringList{queued});

    const Run allQueued = scan({at(QStringLiteral("f"))}, {queued, fresh});
    EXPECT_TRUE(allQueued.ids().isEmpty());
    EXPECT_EQ(asSet(allQueued.final().matchedPaths), (QSet<QString>{queued, fresh}));
    EXPECT_EQ(asSet(allQueued.final().alreadyQueuedPaths), (QSet<QString>{queued, fresh}));

    const Run nothing = scan({folder(QStringLiteral("empty")), file(QStringLiteral("only.txt"))});
    EXPECT_TRUE(nothing.final().matchedPaths.isEmpty());
    // A scan that finds nothing still sends its final batch, so the receiver can count on one to
    // end the scan.
    EXPECT_EQ(nothing.batches.size(), 1);
}

// Checks how 3000 tracks are cut up. Without playback they fill two batches of 1500; with playback
// the first goes out alone, then 1500, and 3000 - 1 - 1500 = 1499 remain.
TEST_F(QueueScanTest, SendsBatchesOf1500AndTheFirstTrackAloneWhenItPlays)
{
    QStringList paths;
    for (int i = 0; i < 3000; ++i)
        paths.append(file(QStringLiteral("many/%1.mp3").arg(i)));

    const Run quiet = scan(paths);
    ASSERT_EQ(quiet.batches.size(), 3);
    EXPECT_EQ(quiet.batches[0].tracks.size(), 1500);
    EXPECT_EQ(quiet.batches[1].tracks.size(), 1500);
    // The total is an exact multiple of the batch size, so the final batch has no tracks left to
    // carry but still has to arrive with the matched paths.
    EXPECT_TRUE(quiet.batches[2].tracks.isEmpty());
    EXPECT_EQ(quiet.final().matchedPaths, paths);
    EXPECT_FALSE(quiet.batches[0].isFinal);
    // A batch before the final one names only its own tracks in trackPaths; matchedPaths stays
    // empty until the scan is complete.
    EXPECT_TRUE(quiet.batches[0].matchedPaths.isEmpty());
    EXPECT_EQ(quiet.batches[0].trackPaths, paths.mid(0, 1500));
    EXPECT_EQ(quiet.ids(), paths);

    const Run playing = scan(paths, {}, true);
    ASSERT_EQ(playing.batches.size(), 3);
    EXPECT_EQ(playing.batches[0].tracks.size(), 1);
    EXPECT_EQ(playing.batches[1].tracks.size(), 1500);
    EXPECT_EQ(playing.batches[2].tracks.size(), 1499);
    EXPECT_EQ(playing.ids(), paths);
}

TEST_F(QueueScanTest, ExpandsNestedPlaylistsInTheirOrder)
{
    const QString a = file(QStringLiteral("music/a.mp3"));
    const QString b = file(QStringLiteral("music/b b.flac"));
    const QString c = file(QStringLiteral("music/sub/c.ogg"));
    const QString d = file(QStringLiteral("music/d.m4a"));
    const QString e = file(QStringLiteral("music/e.opus"));
    folder(QStringLiteral("music/folder.mp3"));
    const QString missing = at(QStringLiteral("music/missing.mp3"));
    // File3 is written first on purpose: entries follow their numbers, not their lines, so d
    // (File1) comes before e (File3).
    const QString pls = file(QStringLiteral("lists/more/sub.pls"),
        QStringLiteral("[playlist]\nNumberOfEntries=3\nFile3=../../music/e.opus\nFile1=%1\nFile2=../../music/a.mp3\n")
            .arg(QUrl::fromLocalFile(d).toString())
            .toUtf8());
    // Names itself and the list that led to it, so expansion must skip lists that are already
    // being read.
    const QString m3u8 = file(QStringLiteral("lists/nested.m3u8"),
        QStringLiteral("#EXTM3U\n%1\nmore/sub.pls\nnested.m3u8\nmain.m3u\n").arg(c).toUtf8());
    // Mixes line endings, comment lines, relative paths and URLs. The space in "b b.flac" is
    // percent-encoded here and has to be decoded to reach the file.
    const QString main = file(QStringLiteral("lists/main.m3u"),
        QStringLiteral("#EXTM3U\r\n#EXTINF:1,A\r\n../music/a.mp3\r\nfile://localhost%1\r\n"
                       "http://radio.example/live.mp3\r\nfile://otherhost%2\r\nnested.m3u8\r\n"
                       "../music/folder.mp3\r\n../music/missing.mp3\r\n../music/a.mp3\r\n")
            .arg(QString::fromUtf8(QUrl::fromLocalFile(b).toEncoded(QUrl::RemoveScheme)), c)
            .toUtf8());

    const Run run = scan({main});

    EXPECT_EQ(run.ids(), (QStringList{a, b, c, d, e, missing}));
    EXPECT_EQ(run.final().matchedPaths, (QStringList{a, b, c, d, e, missing}));
    EXPECT_FALSE(run.tracks().last().isAvailable);
    EXPECT_EQ(run.tracks()[1].title, QStringLiteral("b b"));

    // A folder named like audio is no first track to play on its own.
    const QString folderFirst = file(QStringLiteral("lists/folder-first.m3u"), "../music/folder.mp3\n../music/d.m4a\n");
    const Run playing = scan({folderFirst}, {}, true);
    ASSERT_FALSE(playing.batches.isEmpty());
    // The track sent alone must be the first playable one, so d is expected although the folder is
    // listed before it.
    EXPECT_EQ(playing.batches[0].trackPaths, QStringList{d});
    EXPECT_EQ(playing.ids(), QStringList{d});
    Q_UNUSED(pls);
    Q_UNUSED(m3u8);
}

// Tests both guards against endless expansion: a depth limit for long chains and a record of lists
// already read for cycles.
TEST_F(QueueScanTest, PlaylistChainsStopAt32LevelsAndCyclesAreReadOnce)
{
    constexpr int kChainLength = 40;
    QStringList expected;
    for (int i = 0; i < kChainLength; ++i) {
        const QString audio = file(QStringLiteral("chain/a%1.mp3").arg(i));
        file(QStringLiteral("chain/p%1.m3u").arg(i), QStringLiteral("a%1.mp3\np%2.m3u\n").arg(i).arg(i + 1).toUtf8());
        // p0 is level 1, so p31 is level 32 and the last one read; a0 to a31 are expected and a32
        // to a39 are not.
        if (i < 32)
            expected.append(audio);
    }
    file(QStringLiteral("chain/p%1.m3u").arg(kChainLength), "p0.m3u\n");
    EXPECT_EQ(scan({at(QStringLiteral("chain/p0.m3u"))}).ids(), expected);

    const QString x = file(QStringLiteral("cycle/x.mp3"));
    const QString y = file(QStringLiteral("cycle/y.mp3"));
    file(QStringLiteral("cycle/one.m3u"), "one.m3u\ntwo.pls\nx.mp3\n");
    file(QStringLiteral("cycle/two.pls"), "[playlist]\nFile1=one.m3u\nFile2=two.pls\nFile3=y.mp3\n");
    const Run cycle = scan({at(QStringLiteral("cycle/one.m3u")), at(QStringLiteral("cycle/two.pls"))});
    // one.m3u skips itself and enters two.pls, where both list entries are skipped and y is found;
    // only then does one.m3u reach x. Naming two.pls again at the top level adds nothing.
    EXPECT_EQ(cycle.ids(), (QStringList{y, x}));
}

// Puts the one usable entry after the malformed ones, so it is found only if a bad line is dropped
// without ending the list.
TEST_F(QueueScanTest, HostilePlaylistsAreBoundedAndNeverNameUnsafePaths)
{
    const QString good = file(QStringLiteral("h/good.mp3"));
    QByteArray text = "#EXTM3U\n";
    text += "/" + QByteArray(10'000, 'a') + ".mp3\n";            // far over every limit
    text += "/" + QByteArray(5000, 'b') + ".mp3\n";              // over the path limit
    // The length is given because the embedded zero byte would otherwise end the string early: six
    // characters, the zero, ".mp3" and the newline make 12.
    text += QByteArray("/h/bad\0.mp3\n", 12);
    // Holds no zero byte as written; one appears only once the URL is decoded, so a check on the
    // raw line would miss it.
    text += "file:///h/nul%00.mp3\n";
    text += "../../../../../../../../../../../../../../../../dev/null\n";
    text += "good.mp3\n";
    text += "\xFF\xFE\xFD garbage \x01\x02.txt\n";
    file(QStringLiteral("h/hostile.m3u"), text);
    // One pipe looks like a playlist and the other has an unknown suffix. Opening either for
    // reading could block the scan, both when a list refers to it and when it is named directly.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("h/pipe.m3u"))).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("h/pipe.xyz"))).constData(), 0600), 0);
    file(QStringLiteral("h/refs.m3u"), "pipe.m3u\npipe.xyz\n");

    const Run run = scan({at(QStringLiteral("h/hostile.m3u")), at(QStringLiteral("h/refs.m3u")),
        at(QStringLiteral("h/pipe.m3u"))});

    EXPECT_EQ(run.ids(), QStringList{good});
}

TEST_F(QueueScanTest, StopsAfter750000ExaminedItems)
{
    // Four playlists of 200000 entries each name missing files: every entry
    // is examined, and the scan stops at the limit before the last file.
    QStringList lists;
    for (int list = 0; list < 4; ++list) {
        QByteArray text;
        // The longest line, such as "n0-199999.txt" with its newline, takes 14 bytes, so 16 per
        // entry avoids regrowing the buffer.
        text.reserve(200'000 * 16);
        for (int i = 0; i < 200'000; ++i)
            text += "n" + QByteArray::number(list) + "-" + QByteArray::number(i) + ".txt\n";
        lists.append(file(QStringLiteral("big/%1.m3u").arg(list), text));
    }
    const QString after = file(QStringLiteral("big/after.mp3"));

    // The lists hold 800000 entries, so the limit falls inside the fourth. The audio file after
    // them shows that the whole scan ends there, not just the current list.
    const Run run = scan(lists + QStringList{after});

    EXPECT_EQ(run.final().examinedItemCount, 750'000);
    EXPECT_TRUE(run.ids().isEmpty());
    EXPECT_TRUE(run.final().matchedPaths.isEmpty());
}

// A cached title wins over one made from the file name, and both kinds are in the cache after the
// scan.
TEST_F(QueueScanTest, TakesTitlesFromTheTitleCacheAndStoresTheTitlesItShowed)
{
    const QString known = file(QStringLiteral("t/known.mp3"));
    const QString unknown = file(QStringLiteral("t/03 - Unknown.mp3"));
    // Set a minute back so that the refreshed lastUsed is clearly later, even on a coarse clock.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    TrackMetadataCacheStore::merge(
        {{known, TrackMetadata{known, QStringLiteral("Remembered"), QStringLiteral("Sub"), QStringLiteral("term"), before}}});

    const Run run = scan({known, unknown});

    ASSERT_EQ(run.tracks().size(), 2);
    EXPECT_EQ(run.tracks()[0].title, QStringLiteral("Remembered"));
    EXPECT_EQ(run.tracks()[0].subtitle, QStringLiteral("Sub"));
    EXPECT_EQ(run.tracks()[1].title, QStringLiteral("Unknown"));
    const TrackMetadataCache stored = TrackMetadataCacheStore::load();
    ASSERT_TRUE(stored.contains(known) && stored.contains(unknown));
    EXPECT_EQ(stored[known].title, QStringLiteral("Remembered"));
    EXPECT_GT(stored[known].lastUsed, before);
    EXPECT_EQ(stored[unknown].title, QStringLiteral("Unknown"));
}

// Stops the scan from inside its own callback, with nine of ten files still to come.
TEST_F(QueueScanTest, ACancelledScanSendsItsFinalBatchAndLeavesTheTitleCacheAlone)
{
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths.append(file(QStringLiteral("c/%1.mp3").arg(i)));

    std::stop_source stop;
    // scanTracks takes no stop token as an argument; it finds this one through the task context,
    // so the scope must outlive the call.
    VeskTaskContext::Scope scope(stop.get_token());
    QueueScan::Request request;
    for (const QString& path : paths)
        request.urls.append(QUrl::fromLocalFile(path));
    // Makes the first batch go out after a single track, which gives the callback an early point
    // at which to stop.
    request.playFirstTrack = true;
    QList<OpenScanBatch> batches;
    QueueScan::scanTracks(request, [&](OpenScanBatch batch) {
        batches.append(std::move(batch));
        stop.request_stop();  // a newer open arrived while the first track was applied
    });

    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[0].tracks.size(), 1);
    EXPECT_TRUE(batches[1].isFinal);
    EXPECT_TRUE(batches[1].tracks.isEmpty());
    const std::optional<QString> cachePath = TrackMetadataCacheStore::filePath();
    ASSERT_TRUE(cachePath);
    // Holds only if no cache file existed when the test began, since the scan must neither create
    // nor fill one.
    EXPECT_FALSE(QFile::exists(*cachePath));
}
