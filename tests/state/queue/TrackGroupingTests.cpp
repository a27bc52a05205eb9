/*
 * Checks how a queue is arranged for each view mode, from tracks whose paths and titles are made
 * up here. Results are lists of queue offsets, not tracks, so {2, 1} means that the track at
 * offset 2 comes first and the one at offset 1 second. The folder orders are tested both through
 * groupTracks and by calling artistFolderOrder and albumFolderOrder directly.
 */
#include "state/queue/TrackGrouping.h"

#include "core/VeskTaskContext.h"

#include "state/StateTestTracks.h"

#include <gtest/gtest.h>

using namespace vesk;
using test::stateTestTrack;

namespace {

Track fileTrack(const QString& path, const QString& title, const QString& subtitle = {})
{
    Track track = stateTestTrack(path, true, title);
    track.subtitle = subtitle;
    return track;
}

QList<Track> titled(std::initializer_list<const char*> titles)
{
    QList<Track> tracks;
    // Numbering paths by the current size keeps them distinct, /m/0.flac, /m/1.flac and so on, so
    // only the titles can make two tracks duplicates.
    for (const char* title : titles)
        tracks.append(fileTrack(QStringLiteral("/m/%1.flac").arg(tracks.size()), QString::fromUtf8(title)));
    return tracks;
}

} // namespace

TEST(TrackGrouping, eachModeArrangesTheQueue)
{
    const QList<Track> tracks{
        fileTrack(QStringLiteral("/Music/Zed/Best Of/01 b.flac"), QStringLiteral("b")),
        fileTrack(QStringLiteral("/Music/Abba/Gold/02 y.flac"), QStringLiteral("y")),
        fileTrack(QStringLiteral("/Music/abba/Arrival/01 x.flac"), QStringLiteral("x")),
        fileTrack(QStringLiteral("/Music/Zed/Best Of/01 a.flac"), QStringLiteral("a")),
    };
    struct Case {
        PlaylistViewMode mode;
        QList<qsizetype> expected;
    };
    // recentlyAdded is simply the queue reversed. duplicates is empty because the four titles
    // differ, and the last three modes give no arrangement at all.
    const Case cases[] = {
        {PlaylistViewMode::artists, {2, 1, 3, 0}},       // abba x, Abba y, Zed a, Zed b
        {PlaylistViewMode::albums, {2, 3, 0, 1}},        // Arrival x, Best Of a, Best Of b, Gold y
        {PlaylistViewMode::recentlyAdded, {3, 2, 1, 0}},
        {PlaylistViewMode::duplicates, {}},
        {PlaylistViewMode::playlist, {}},
        {PlaylistViewMode::favorites, {}},
        {PlaylistViewMode::upNext, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(groupTracks(tracks, c.mode), c.expected) << rawValue(c.mode).toStdString();
        EXPECT_TRUE(groupTracks({}, c.mode).isEmpty()) << rawValue(c.mode).toStdString();
    }
}

TEST(TrackGrouping, foldersNearTheRootFallBackAndEqualKeysKeepQueueOrder)
{
    const QList<Track> nearRoot{
        fileTrack(QStringLiteral("/Album/song.flac"), QStringLiteral("song")),
        fileTrack(QStringLiteral("/loose.flac"), QStringLiteral("loose"), QStringLiteral("Sub")),
    };
    // Artist key: "Album song" (own folder), " loose"; album key: "Album song", "Sub loose".
    EXPECT_EQ(artistFolderOrder(nearRoot), (QList<qsizetype>{1, 0}));
    // The subtitle stands in for the missing album folder only here; the artist key of the same
    // track stays without a folder.
    EXPECT_EQ(albumFolderOrder(nearRoot), (QList<qsizetype>{0, 1}));

    // Compared by code point, SONG would come before Song and the album order would be {1, 0, 2};
    // ignoring case, all three keys tie.
    const QList<Track> sameButCase{
        fileTrack(QStringLiteral("/a/B/x/1.flac"), QStringLiteral("Song")),
        fileTrack(QStringLiteral("/a/b/x/2.flac"), QStringLiteral("SONG")),
        fileTrack(QStringLiteral("/a/b/x/3.flac"), QStringLiteral("song")),
    };
    EXPECT_EQ(artistFolderOrder(sameButCase), (QList<qsizetype>{0, 1, 2}));
    EXPECT_EQ(albumFolderOrder(sameButCase), (QList<qsizetype>{0, 1, 2}));
}

// Accented and unaccented names sort together, as the user's language
// reads them, not by code point ("\u00C7" is U+00C7, after every plain letter).
TEST(TrackGrouping, foldersSortIgnoringAccents)
{
    const QList<Track> tracks{
        fileTrack(QStringLiteral("/m/Rue de l'\u00C9toile/Live/1.flac"), QStringLiteral("x")),
        fileTrack(QStringLiteral("/m/\u00C7a va/\u00C9t\u00E9/1.flac"), QStringLiteral("x")),
        fileTrack(QStringLiteral("/m/Zed/Ete b/1.flac"), QStringLiteral("x")),
        fileTrack(QStringLiteral("/m/d\u00E9j\u00E0/Fin/1.flac"), QStringLiteral("x")),
    };
    EXPECT_EQ(artistFolderOrder(tracks), (QList<qsizetype>{1, 3, 0, 2})); // Ça va, déjà, Rue, Zed
    // The title is part of the key: "Ete b x" precedes "Ete x" because b sorts before x, although
    // the folder name Été alone is the shorter one.
    EXPECT_EQ(albumFolderOrder(tracks), (QList<qsizetype>{2, 1, 3, 0}));  // Ete b, Été, Fin, Live
}

TEST(TrackGrouping, duplicatesAreTitlesThatRepeatIgnoringCaseAndSurroundingSpace)
{
    // Offsets 2, 5 and 6 are all blank once trimmed, yet blank titles never count as repeats of
    // each other.
    QList<Track> tracks = titled({"one", "Echo", "  ", "two", " echo\n", "", "  ", "solo", "x", "ECHO"});
    EXPECT_EQ(groupTracks(tracks, PlaylistViewMode::duplicates), (QList<qsizetype>{1, 4, 9}));

    // Ignoring case does not turn ß into ss, so STRASSE at offset 1 matches neither Straße nor
    // straße.
    tracks = titled({"Straße", "STRASSE", "straße", "Ärger", "ärger"});
    EXPECT_EQ(groupTracks(tracks, PlaylistViewMode::duplicates), (QList<qsizetype>{0, 2, 3, 4}));
}

TEST(TrackGrouping, aCancelledTaskGetsNothing)
{
    const QList<Track> tracks = titled({"a", "a", "b"});
    std::stop_source stop;
    stop.request_stop();
    // groupTracks takes no token; it finds the stop through the scope, which must therefore still
    // be open during the calls below.
    VeskTaskContext::Scope scope(stop.get_token());
    for (PlaylistViewMode mode : kAllPlaylistViewModes)
        EXPECT_TRUE(groupTracks(tracks, mode).isEmpty()) << rawValue(mode).toStdString();
    EXPECT_TRUE(artistFolderOrder(tracks).isEmpty());
}
