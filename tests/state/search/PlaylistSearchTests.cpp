/*
 * Checks how typed search text becomes a query and how that query picks tracks out of a playlist.
 * The text goes through PlaylistSearchQuery::parse, the query and a track list go into a
 * PlaylistSearchRequest, and searchPlaylist answers with matching positions and an entry per
 * track. Such entries can be stored in a PlaylistSearchIndex under a revision number and offered
 * to a later request. A stop token that has already fired makes the search return no result at
 * all, which is different from a result with no matches.
 */
#include "state/search/PlaylistSearch.h"
#include "state/search/PlaylistSearchIndex.h"

#include "core/VeskTaskContext.h"

#include "state/StateTestTracks.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

Track queued(const char* path, const char* title, const char* subtitle, bool isAvailable = true)
{
    Track track = test::stateTestTrack(QString::fromUtf8(path), isAvailable, QString::fromUtf8(title));
    track.subtitle = QString::fromUtf8(subtitle);
    return track;
}

QStringList words(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* word : list)
        result.append(QString::fromUtf8(word));
    return result;
}

} // namespace

TEST(PlaylistSearchQuery, parsesTermsAndFilters)
{
    struct Case {
        const char* text;
        // Expected terms are in folded form: lower case, without accents and with full-width
        // letters made plain, so "Café" becomes "cafe". Quotes do not group words and stay part of
        // the term.
        QStringList textTerms, artistTerms, albumTerms;
        // An empty optional means the query does not mention the filter, which differs from false:
        // "missing:" gives true, "Favorite:no" gives false.
        std::optional<bool> missing, favorite, upNext;
    };
    // A bare "missing:" switches its filter on, but "album:" followed by a space has no value and
    // stays an ordinary text term. An unknown value such as "fav:maybe" counts as on, and when a
    // filter is repeated the later one wins, so "fav:on fav:0" ends as false.
    const Case cases[] = {
        {"artist:Nirvana live", words({"live"}), words({"nirvana"}), {}, {}, {}, {}},
        {"Favorite:no missing:", {}, {}, {}, true, false, {}},
        {"album: beatles", words({"album:", "beatles"}), {}, {}, {}, {}, {}},
        {"QUEUE:off fav:maybe", {}, {}, {}, {}, true, false},
        {"upnext:1 fav:on fav:0 missing:YES", {}, {}, {}, true, false, true},
        {"  Café\t\"Ｒock\"\n album:Gold ", words({"cafe", "\"rock\""}), {}, words({"gold"}), {}, {}, {}},
        {" \n ", {}, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const PlaylistSearchQuery query = PlaylistSearchQuery::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(query.textTerms, c.textTerms) << c.text;
        EXPECT_EQ(query.artistTerms, c.artistTerms) << c.text;
        EXPECT_EQ(query.albumTerms, c.albumTerms) << c.text;
        EXPECT_EQ(query.missingFilter, c.missing) << c.text;
        EXPECT_EQ(query.favoriteFilter, c.favorite) << c.text;
        EXPECT_EQ(query.upNextFilter, c.upNext) << c.text;
    }
    // Blank text leaves the query inactive, while a filter without any term is enough to make it
    // active.
    EXPECT_FALSE(PlaylistSearchQuery::parse(QStringLiteral("   ")).isActive());
    EXPECT_TRUE(PlaylistSearchQuery::parse(QStringLiteral("fav:")).isActive());

    // Only the first 512 characters count.
    const QString longText = QString(511, QLatin1Char('a')) + QStringLiteral("bc");
    // The input has 511 + 2 = 513 characters, so "b" is the 512th and is kept while "c" is cut
    // off.
    EXPECT_EQ(PlaylistSearchQuery::parse(longText).textTerms,
        QStringList{QString(511, QLatin1Char('a')) + QLatin1Char('b')});
}

TEST(PlaylistSearch, matchesEveryTermAndFilterInCandidateOrder)
{
    // The word "live" sits in the title of track 2 but only in the folder name of track 3. That
    // separates plain "live", which must find 2, from "album:live", which must find 3.
    const QList<Track> tracks{
        queued("/Music/Nirvana/Nevermind/01 Breed.flac", "Breed", "Nirvana"),
        queued("/Music/Björk/Début/02 Human Behaviour.flac", "Human Behaviour", "Björk"),
        queued("/Music/Nirvana/Unplugged/03 About a Girl.flac", "About a Girl (live)", "Nirvana", false),
        queued("/Music/Various/Live Hits/04 Song.flac", "Song", "Various"),
    };
    struct Case {
        const char* text;
        // Without a candidate list every track is searched; with one, the list sets both which
        // tracks are tried and the order of the matches.
        std::optional<QList<qsizetype>> candidates;
        QList<qsizetype> expected;
    };
    const Case cases[] = {
        {"live", std::nullopt, {2}},
        {"album:live", std::nullopt, {3}},
        {"artist:nirvana", std::nullopt, {0, 2}},
        {"artist:nirvana live", std::nullopt, {2}},
        {"album:debut", std::nullopt, {1}},          // accents ignored
        {"BJORK human", std::nullopt, {1}},
        {"02 human behaviour.flac", std::nullopt, {1}}, // the file name counts
        {"missing:", std::nullopt, {2}},
        {"missing:no artist:nirvana", std::nullopt, {0}},
        {"fav:", std::nullopt, {1, 3}},
        {"fav:off upnext:", std::nullopt, {0}},
        {"a", QList<qsizetype>{3, 2, 0, 9, -1}, {3, 2, 0}}, // candidates keep their order
        {"zzz", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        PlaylistSearchRequest request;
        request.query = PlaylistSearchQuery::parse(QString::fromUtf8(c.text));
        request.tracks = tracks;
        request.candidates = c.candidates;
        // Favorites are positions 1 and 3 and position 0 is up next, so "fav:off upnext:" first
        // leaves 0 and 2 and then just 0.
        request.favoriteTrackIDs = {tracks[1].id, tracks[3].id};
        request.upNextTrackIDs = {tracks[0].id};
        const std::optional<PlaylistSearchResult> result = searchPlaylist(request);
        ASSERT_TRUE(result) << c.text;
        EXPECT_EQ(result->matches, c.expected) << c.text;
        // There is one entry per track even when candidates narrow the search, because entries are
        // looked up by track position.
        EXPECT_EQ(result->entries.size(), tracks.size());
    }
}

// A long view is matched in parts; the matches still come in view order,
// duplicates and out-of-range candidates included.
TEST(PlaylistSearch, aLongViewKeepsItsOrder)
{
    QList<Track> tracks;
    // Every third title is "wanted", which gives 10000 of those and 20000 "plain" ones.
    for (int i = 0; i < 30000; ++i)
        tracks.append(queued(QStringLiteral("/m/%1.flac").arg(i).toUtf8().constData(), i % 3 ? "plain" : "wanted", ""));
    QList<qsizetype> candidates;
    // Counts down from 30005 to -5, so the list is in reverse order and runs past both ends of the
    // tracks.
    for (qsizetype i = tracks.size() + 5; i >= -5; --i)
        candidates.append(i);
    // Repeats the first 100 candidates, 30005 down to 29906, at the end, so the matches among them
    // have to show up a second time.
    candidates.append(candidates.mid(0, 100));
    QList<qsizetype> expected;
    for (qsizetype index : candidates) {
        if (index >= 0 && index < tracks.size() && index % 3 == 0)
            expected.append(index);
    }

    PlaylistSearchRequest request;
    request.query = PlaylistSearchQuery::parse(QStringLiteral("wanted"));
    request.tracks = tracks;
    request.candidates = candidates;
    const std::optional<PlaylistSearchResult> result = searchPlaylist(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->matches, expected);

    request.candidates.reset();
    request.query = PlaylistSearchQuery::parse(QStringLiteral("plain"));
    EXPECT_EQ(searchPlaylist(request)->matches.size(), 20000);
}

// Entries are positional: a reordered queue offered for reuse (say the
// revision was not bumped) must not match a track by another track's texts.
TEST(PlaylistSearch, reusedEntriesAreCheckedAgainstTheTrackAtTheirPosition)
{
    const QList<Track> before{queued("/m/a.flac", "Alpha", ""), queued("/m/b.flac", "Beta", ""),
        queued("/m/c.flac", "Gamma", "")};
    PlaylistSearchIndex index;
    index.store(7, *PlaylistSearchIndex::buildEntries(before, {}));

    // Gamma is now at position 0, but the stored entry there was made from Alpha. Using the old
    // entries unchecked would report position 2 instead of 0.
    const QList<Track> moved{before[2], before[0], before[1]};
    PlaylistSearchRequest request;
    request.query = PlaylistSearchQuery::parse(QStringLiteral("gamma"));
    request.tracks = moved;
    request.reusableEntries = index.reusableEntries(7, moved.size());
    // The revision and the length still agree, so the index does offer the stale entries. Without
    // this check the test could pass simply because nothing was reused.
    ASSERT_EQ(request.reusableEntries.size(), 3);
    const std::optional<PlaylistSearchResult> result = searchPlaylist(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->matches, QList<qsizetype>{0});
    EXPECT_EQ(result->entries, *PlaylistSearchIndex::buildEntries(moved, {}));

    // Entries of another revision or length are not offered at all.
    EXPECT_TRUE(index.reusableEntries(8, 3).isEmpty());
    EXPECT_TRUE(index.reusableEntries(7, 2).isEmpty());
    // Clearing also resets the revision, so asking again with the former revision 7 finds nothing.
    index.clear();
    EXPECT_TRUE(index.reusableEntries(7, 3).isEmpty());
    EXPECT_EQ(index.revision(), PlaylistSearchIndex::kNoRevision);
}

TEST(PlaylistSearch, aCancelledSearchAnswersNothing)
{
    PlaylistSearchRequest request;
    request.query = PlaylistSearchQuery::parse(QStringLiteral("a"));
    request.tracks = {queued("/m/a.flac", "a", "")};
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the scope opens, so the search runs under a token that is
    // already cancelled from its first step.
    VeskTaskContext::Scope scope(stop.get_token());
    EXPECT_FALSE(searchPlaylist(request).has_value());
    // With a ready entry on offer the search need not build one, so this run checks that
    // cancellation is noticed on the reuse path too.
    request.reusableEntries = {PlaylistTrackSearchEntry::fromTrack(request.tracks[0])};
    EXPECT_FALSE(searchPlaylist(request).has_value());
}
