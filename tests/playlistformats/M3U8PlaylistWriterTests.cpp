/*
 * Checks extended M3U output at two levels: the exact bytes of single entries, then whole
 * playlists written to disk. The file test writes to one destination three times, and the order
 * matters: the list left by the second, successful write is what the refused third write must
 * leave unchanged.
 */
#include "playlistformats/M3U8PlaylistWriter.h"

#include "state/StateTestTracks.h"
#include "support/TestSupport.h"
#include "support/WholeFile.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Hidden and system entries are included so that a leftover dot-file counts too, and sorting by
// name gives a fixed order to compare.
QStringList directoryEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(M3U8PlaylistWriter, EntriesAreTwoLinesWithASingleLineTitleAndALocationThatStaysOnItsLine)
{
    Track newline = stateTestTrack(QStringLiteral("/m/a.flac"), true, QStringLiteral("Two\nWords"));
    // Carriage return, line feed and NUL each become one space, with no merging, so three spaces
    // stand between x and y.
    Track controls = stateTestTrack(QStringLiteral("/m/b.flac"), true, QStringLiteral("x\r\n") + QChar(u'\0') + QStringLiteral("y"));
    Track longTitle = stateTestTrack(QStringLiteral("/m/c.flac"), true, QString(9000, QLatin1Char('t')));
    // Without a title the path fills the title line.
    Track oddPath = stateTestTrack(QStringLiteral("/m/line\nbreak \u00e9.mp3"));
    Track stream = stateTestTrack(QStringLiteral("/m/s"), true, QStringLiteral("Radio"));
    stream.url = QUrl(QStringLiteral("https://radio.example/live stream?x=1"));
    Track segment = stateTestTrack(QStringLiteral("/m/album.flac#cue=2:61.000000"), true, QStringLiteral("Second"));
    // The location comes from the URL, so the cue suffix and the start at 61 seconds don't appear
    // in the entry.
    segment.url = QUrl::fromLocalFile(QStringLiteral("/m/album.flac"));
    segment.segmentStart = 61;

    struct Case {
        Track track;
        QByteArray expected;
    };
    const QList<Case> cases{
        {newline, "#EXTINF:-1,Two Words\n/m/a.flac\n"},
        {controls, "#EXTINF:-1,x   y\n/m/b.flac\n"},
        {longTitle, "#EXTINF:-1," + QByteArray(8192, 't') + "\n/m/c.flac\n"},
        // The title line is flattened; the location is the encoded URL.
        {oddPath, "#EXTINF:-1,/m/line break \xc3\xa9.mp3\nfile:///m/line%0Abreak%20%C3%A9.mp3\n"},
        {stream, "#EXTINF:-1,Radio\nhttps://radio.example/live%20stream?x=1\n"},
        {segment, "#EXTINF:-1,Second\n/m/album.flac\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track.title.left(20).toStdString());
        EXPECT_EQ(M3U8PlaylistWriter::entryLines(c.track), c.expected);
    }
}

TEST(M3U8PlaylistWriter, WritesTheHeaderAndAtMostTheEntryLimitAndRefusesAnOversizedPlaylist)
{
    const QString folder = makeScratchFolder(QStringLiteral("m3u8"));
    const QString destination = folder + QStringLiteral("/list.m3u8");

    const QList<Track> three{stateTestTrack(QStringLiteral("/m/album.flac#cue=1:0.000000"), true, QStringLiteral("One")),
        stateTestTrack(QStringLiteral("/m/album.flac#cue=2:10.000000"), true, QStringLiteral("Two")),
        stateTestTrack(QStringLiteral("/m/album.flac#cue=3:20.000000"), true, QStringLiteral("Three"))};
    // All three segments share one file, and its location must appear three times: repeated
    // locations are not merged.
    QList<Track> segments = three;
    for (Track& track : segments)
        track.url = QUrl::fromLocalFile(QStringLiteral("/m/album.flac"));
    ASSERT_TRUE(M3U8PlaylistWriter::write(segments, 200'000, destination).ok());
    EXPECT_EQ(readWholeFile(destination),
        QByteArray("#EXTM3U\n#EXTINF:-1,One\n/m/album.flac\n#EXTINF:-1,Two\n/m/album.flac\n"
                   "#EXTINF:-1,Three\n/m/album.flac\n"));

    // One entry more than the writer's own cap of 200,000, which holds even though the caller
    // allows 1,000,000.
    QList<Track> many(200'001, stateTestTrack(QStringLiteral("/m/x.flac"), true, QStringLiteral("X")));
    ASSERT_TRUE(M3U8PlaylistWriter::write(many, 1'000'000, destination).ok());
    EXPECT_EQ(readWholeFile(destination).count("#EXTINF:-1,X\n/m/x.flac\n"), 200'000);

    // Entries of about 12 KB each: the 5,200th would pass 64,000,000 bytes.
    const QByteArray before = readWholeFile(destination);
    const QString longPath = QStringLiteral("/m/") + QString(4000, QLatin1Char('p')) + QStringLiteral(".flac");
    // Each entry takes 11 + 8192 + 1 bytes for the title line and 4008 + 1 for the location,
    // 12,213 in all, so 5,300 entries come to 64,728,900 bytes.
    QList<Track> large(5'300, stateTestTrack(longPath, true, QString(8192, QLatin1Char('t'))));
    const VeskStatus oversized = M3U8PlaylistWriter::write(large, 200'000, destination);
    // Stops the test here on success, since the error is read next.
    ASSERT_FALSE(oversized.ok());
    EXPECT_EQ(oversized.error().message, QStringLiteral("The playlist would be larger than the limit of 64,000,000 bytes."));
    EXPECT_EQ(readWholeFile(destination), before);
    // A refused write must not leave a partial or temporary file beside the old playlist.
    EXPECT_EQ(directoryEntries(folder), QStringList{QStringLiteral("list.m3u8")});
}
