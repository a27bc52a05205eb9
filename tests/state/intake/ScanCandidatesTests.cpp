/*
 * Checks how CUE sheets become tracks that each cover a segment of an audio file. The first test
 * builds a sheet in memory and calls ScanCandidates directly, so only the segment arithmetic is
 * involved; the others write sheets and playlists to disk and run a whole scan, which adds
 * decoding, parsing and path lookup. Both ways end in ids made of the audio path, "#cue=", the
 * track number and the start in seconds with six decimals. That id is also what marks a segment as
 * already queued.
 */
#include "state/QueueScanTestSupport.h"

#include "state/intake/ScanCandidates.h"

#include "core/VeskTaskContext.h"

#include <QSet>
#include <QStringEncoder>

#include <stop_token>

using namespace vesk;
using namespace vesk::test;

namespace {

// Fills in what a parsed track would carry. The file decides which tracks can bound each other,
// and each index pairs an INDEX number with a position in frames.
VeskCueTrack cueTrack(int number, const QString& file, QList<VeskCueIndex> indexes, const char* type = "AUDIO")
{
    VeskCueTrack track;
    track.id = number;
    track.number = number;
    track.type = QString::fromLatin1(type);
    track.title = QStringLiteral("Part %1").arg(number);
    track.performer = QStringLiteral("Band");
    track.fileURL = QUrl::fromLocalFile(file);
    track.indexes = std::move(indexes);
    return track;
}

// mm:ss:ff as CUE frames.
qint64 frames(int minutes, int seconds, int frame)
{
    // A CUE second has 75 frames: 4:01:40 gives (240 + 1) * 75 + 40 = 18115 frames, or 241.533333
    // seconds.
    return (minutes * 60 + seconds) * 75 + frame;
}

// An empty end means the segment has no known limit, as for the last track of a file.
struct Segment {
    QString id;
    double start;
    std::optional<double> end;
};

// The size check leaves only this helper, not the calling test, so a caller that indexes the
// tracks afterwards needs its own assertion.
void expectSegments(const QList<Track>& tracks, const QList<Segment>& expected)
{
    ASSERT_EQ(tracks.size(), expected.size());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(tracks[i].id, expected[i].id) << i;
        // A missing start becomes -1, which no expected start matches, so it is reported instead
        // of being read as 0.
        EXPECT_NEAR(tracks[i].segmentStart.value_or(-1), expected[i].start, 1e-9) << i;
        EXPECT_EQ(tracks[i].segmentEnd.has_value(), expected[i].end.has_value()) << i;
        // A segment with an end on one side only has just been reported; reading the empty one
        // here would be undefined.
        if (tracks[i].segmentEnd && expected[i].end) {
            EXPECT_NEAR(*tracks[i].segmentEnd, *expected[i].end, 1e-9) << i;
        }
    }
}

} // namespace

// Segments run from one INDEX 01 to the next within the same file.
TEST(CueSheetVirtualTracks, EachAudioTrackEndsWhereTheNextOfItsFileBegins)
{
    const QString a = QStringLiteral("/m/a.flac");
    const QString b = QStringLiteral("/m/b.flac");
    VeskCueSheet sheet;
    // Track 2 also has an INDEX 00 at 4:00:00, yet track 1 must end at 241.533333, not 240. Track
    // 2 ends at 510, where track 4 begins, not at 360 where the DATA track does. Track 6 shows
    // that the type is compared without regard to case.
    sheet.tracks = {
        cueTrack(1, a, {{1, frames(0, 0, 0)}}),
        cueTrack(2, a, {{0, frames(4, 0, 0)}, {1, frames(4, 1, 40)}}),
        cueTrack(3, a, {{1, frames(6, 0, 0)}}, "DATA"),
        cueTrack(4, a, {{1, frames(8, 30, 0)}}),
        cueTrack(5, a, {{0, frames(9, 0, 0)}}),             // no INDEX 01: starts at 0
        cueTrack(6, b, {{1, frames(0, 2, 0)}}, "audio"),
        cueTrack(7, b, {{1, frames(3, 0, 0)}}),
    };
    const VeskResult<QList<Track>> tracks = ScanCandidates::cueSheetVirtualTracks(sheet);
    ASSERT_TRUE(tracks.ok());
    expectSegments(*tracks, {
        {a + QStringLiteral("#cue=1:0.000000"), 0, 241.0 + 40.0 / 75},
        {a + QStringLiteral("#cue=2:241.533333"), 241.0 + 40.0 / 75, 510},  // the DATA track is skipped
        {a + QStringLiteral("#cue=4:510.000000"), 510, std::nullopt},       // the next start, 0, is not later
        {a + QStringLiteral("#cue=5:0.000000"), 0, std::nullopt},           // the last of its file
        {b + QStringLiteral("#cue=6:2.000000"), 2, 180},
        {b + QStringLiteral("#cue=7:180.000000"), 180, std::nullopt},
    });
    EXPECT_EQ(tracks->first().title, QStringLiteral("Part 1"));
    EXPECT_EQ(tracks->first().subtitle, QStringLiteral("Band"));
    // Tracks leave this step marked unavailable; in the scans below, segments whose audio file
    // exists come out available.
    EXPECT_FALSE(tracks->first().isAvailable);

    VeskCueSheet dataOnly;
    dataOnly.tracks = {cueTrack(1, a, {{1, 0}}, "MODE1/2352")};
    // A sheet without audio tracks is a success with an empty list, not an error.
    ASSERT_TRUE(ScanCandidates::cueSheetVirtualTracks(dataOnly).ok());
    EXPECT_TRUE(ScanCandidates::cueSheetVirtualTracks(dataOnly)->isEmpty());

    std::stop_source stop;
    // The same sheet was converted above, so the error can only come from the stop request. This
    // comes last because the scope stays in force until the test ends.
    stop.request_stop();
    VeskTaskContext::Scope scope(stop.get_token());
    EXPECT_TRUE(ScanCandidates::cueSheetVirtualTracks(sheet).error().isCancelled());
}

// Names the sheet and its audio file together, which gives three segments and one whole-file
// track, since their ids differ.
TEST_F(QueueScanTest, ExpandsCueSheetsIntoSegmentTracks)
{
    const QString image = file(QStringLiteral("album/album.flac"));
    file(QStringLiteral("album/album.cue"),
        "PERFORMER \"The Band\"\n"
        "FILE \"album.flac\" WAVE\n"
        "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 04:01:40\n"
        "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 08:30:00\n");

    const Run run = scan({at(QStringLiteral("album/album.cue")), image});

    ASSERT_EQ(run.tracks().size(), 4);
    expectSegments(run.tracks().mid(0, 3), {
        {image + QStringLiteral("#cue=1:0.000000"), 0, 241.0 + 40.0 / 75},
        {image + QStringLiteral("#cue=2:241.533333"), 241.0 + 40.0 / 75, 510},
        {image + QStringLiteral("#cue=3:510.000000"), 510, std::nullopt},
    });
    EXPECT_EQ(run.tracks()[1].title, QStringLiteral("Two"));
    // The performer is set once at the head of the sheet, and a track without its own takes it
    // over.
    EXPECT_EQ(run.tracks()[1].subtitle, QStringLiteral("The Band"));
    EXPECT_TRUE(run.tracks()[1].isAvailable);
    // The sheet's audio file is a file like any other as well.
    EXPECT_EQ(run.ids().last(), image);
    EXPECT_FALSE(run.tracks().last().segmentStart.has_value());
    EXPECT_EQ(run.final().matchedPaths, run.ids());
}

// Both discs use the name disc.wav, so a FILE entry has to be resolved against the folder of its
// own sheet, not that of the playlist.
TEST_F(QueueScanTest, ReadsSheetsOfSeveralFilesDiscsAndEncodings)
{
    const QString disc1 = file(QStringLiteral("set/CD1/disc.wav"));
    const QString disc2 = file(QStringLiteral("set/CD2/disc.wav"));
    const QString side = file(QStringLiteral("set/CD2/side b.wav"));
    // Starts with a UTF-8 byte-order mark, which must not become part of the first command.
    file(QStringLiteral("set/CD1/disc.cue"),
        "\xEF\xBB\xBFTITLE \"Disc 1\"\r\nFILE \"disc.wav\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n    TITLE \"Caf\xC3\xA9\"\r\n    INDEX 01 00:00:00\r\n");
    // The lone byte FC is not valid UTF-8, so this sheet has to be read in a single-byte encoding
    // to give "ü". Its first FILE name also has no quotes.
    file(QStringLiteral("set/CD2/disc.cue"),
        "FILE disc.wav WAVE\n"
        "  TRACK 01 AUDIO\n    TITLE \"D\xFCsseldorf\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n"
        "FILE \"side b.wav\" WAVE\n"
        "  TRACK 03 AUDIO\n    TITLE \"B\"\n    INDEX 01 00:00:00\n");
    // CD1 is listed twice here and CD2 is named again in the scan itself; neither repeat may add
    // tracks.
    file(QStringLiteral("set/all.m3u"), "CD1/disc.cue\nCD2/disc.cue\nCD1/disc.cue\n");

    const Run run = scan({at(QStringLiteral("set/all.m3u")), at(QStringLiteral("set/CD2/disc.cue"))});

    EXPECT_EQ(run.ids(), (QStringList{disc1 + QStringLiteral("#cue=1:0.000000"), disc2 + QStringLiteral("#cue=1:0.000000"),
                             disc2 + QStringLiteral("#cue=2:60.000000"), side + QStringLiteral("#cue=3:0.000000")}));
    QStringList titles;
    for (const Track& track : run.tracks())
        titles.append(track.title);
    // The third track has no TITLE and is named after its number.
    EXPECT_EQ(titles, (QStringList{"Café", "Düsseldorf", "Track 2", "B"}));
    EXPECT_EQ(run.tracks()[1].segmentEnd, 60.0);
    // Track 3 follows in the sheet but belongs to another file, so its start at 0 does not bound
    // track 2.
    EXPECT_FALSE(run.tracks()[2].segmentEnd.has_value());
}

TEST_F(QueueScanTest, ReadsListsAndSheetsWrittenOnWindows)
{
    // UTF-16 with a byte-order mark, backslashes in FILE and a tab between
    // fields, as Windows rippers write them.
    const QString image = file(QStringLiteral("rip/Disc 1/image.flac"));
    // The encoder writes the mark only ahead of its first output, so each file gets an encoder of
    // its own. The sheet is little-endian and the list big-endian, which covers both orders in one
    // scan.
    QStringEncoder littleEndian(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder bigEndian(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    file(QStringLiteral("rip/image.cue"),
        littleEndian.encode(QStringLiteral("FILE \"Disc 1\\image.flac\" WAVE\r\n"
                                           "  TRACK 01 AUDIO\r\n    TITLE \"Caf\u00E9\"\r\n    INDEX 01 00:00:00\r\n"
                                           "  TRACK 02 AUDIO\r\n    INDEX 01\t03:00:00\r\n")));
    file(QStringLiteral("rip/list.m3u"), bigEndian.encode(QStringLiteral("#EXTM3U\r\nimage.cue\r\n")));

    const Run run = scan({at(QStringLiteral("rip/list.m3u"))});

    expectSegments(run.tracks(), {
        {image + QStringLiteral("#cue=1:0.000000"), 0, 180},
        {image + QStringLiteral("#cue=2:180.000000"), 180, std::nullopt},
    });
    ASSERT_EQ(run.tracks().size(), 2);
    EXPECT_EQ(run.tracks()[0].title, QStringLiteral("Caf\u00E9"));
    EXPECT_TRUE(run.tracks()[0].isAvailable);
    EXPECT_TRUE(run.tracks()[1].isAvailable);
}

// Queues one of two segments and one whose audio file is missing, then adds two sheets that cannot
// be used.
TEST_F(QueueScanTest, QueuedSegmentsAreHitsAndBrokenSheetsArePassedOver)
{
    const QString image = file(QStringLiteral("q/image.flac"));
    file(QStringLiteral("q/image.cue"),
        "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n");
    file(QStringLiteral("q/gone.cue"), "FILE \"gone.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    // 99 seconds is out of range. The sheet names an existing file, so a track from it would show
    // up in the results.
    file(QStringLiteral("q/broken.cue"), "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:99:00\n");
    // The length is given because the text starts with a zero byte, which would otherwise leave it
    // empty.
    file(QStringLiteral("q/garbage.cue"), QByteArray("\x00\xFF\x13\x37 TRACK FILE INDEX\n\x00", 23));
    const QString first = image + QStringLiteral("#cue=1:0.000000");
    const QString second = image + QStringLiteral("#cue=2:10.000000");
    const QString gone = at(QStringLiteral("q/gone.flac")) + QStringLiteral("#cue=1:0.000000");

    const Run run = scan({at(QStringLiteral("q/image.cue")), at(QStringLiteral("q/gone.cue")),
                             at(QStringLiteral("q/broken.cue")), at(QStringLiteral("q/garbage.cue"))},
        {first, gone});

    EXPECT_EQ(run.ids(), QStringList{second});
    // Queued segments still count as matched, in sheet order, and the broken sheets add nothing.
    // Only the first is reported as already queued below, because gone.flac does not exist.
    EXPECT_EQ(run.final().matchedPaths, (QStringList{first, second, gone}));
    EXPECT_EQ(run.final().alreadyQueuedPaths, QStringList{first});
}
