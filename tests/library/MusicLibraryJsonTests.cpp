/*
 * Pins down the JSON form of the library: what the writer puts out, what the reader accepts or
 * refuses, and that a snapshot survives the way through both. Snapshots built in code go through
 * writer and reader for the round trips, while hand-made documents, put together from small text
 * builders, feed the reader cases the writer would not produce. Size limits, buffer layout and
 * long track lists have tests of their own. The last two tests leave JSON aside and check record
 * equality and the raw names of the enumerations.
 */
#include "LibraryTestData.h"

#include <library/LibraryLimits.h>
#include <library/MusicLibraryJsonReader.h>
#include <library/MusicLibraryJsonWriter.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>

using namespace vesk;
using namespace vesk::test;

namespace {

// Gives the optional fields values too, so that a field forgotten by the writer or the reader
// shows up as an inequality in the round trip. A new record field should be set here as well, or
// the round trip would not notice its loss.
LibraryTrackRecord everyFieldRecord()
{
    LibraryTrackRecord r = makeRecord(QStringLiteral("/Music/Live.flac#cue=3:187.25"), QStringLiteral("Café \"live\"\n"));
    // makeRecord copied the id with its #cue suffix into the path; the file itself has none.
    r.path = QStringLiteral("/Music/Live.flac");
    r.albumArtist = QStringLiteral("Various");
    r.composer = QStringLiteral("Composer");
    r.lyricist = QStringLiteral("Lyricist");
    r.year = 1999;
    r.originalReleaseDate = QStringLiteral("1998-05");
    r.trackNumber = 3;
    r.trackCount = 12;
    r.discNumber = 1;
    r.discCount = 2;
    r.bpm = 128;
    r.work = QStringLiteral("Work");
    r.movement = QStringLiteral("Allegro");
    // Line breaks, a tab, a backslash and a control character all have to be escaped in JSON and
    // come back unchanged.
    r.comment = QStringLiteral("line one\n\nline two\t\\ \x01");
    // The note lies outside the basic plane: two UTF-16 units in the QString, four bytes in UTF-8.
    r.lyrics = QStringLiteral("la la 🎵");
    r.barcode = QStringLiteral("0123456789012");
    r.sortTitle = QStringLiteral("Cafe");
    r.sortArtist = QStringLiteral("Artist, The");
    r.sortAlbum = QStringLiteral("Album");
    r.isCompilation = true;
    r.rating = 4;
    // This is 2^53 + 1. Read by way of a double it would become 9007199254740992 and the
    // comparison would fail.
    r.playCount = 9007199254740993; // not representable as a double
    r.lastPlayed = utc(2024, 12, 31, 23, 59, 59);
    r.customVolume = 0.75;
    r.startTime = 1.5;
    r.endTime = 200.125;
    r.isFavorite = true;
    r.virtualSegmentStart = 187.25;
    r.virtualSegmentEnd = 301.5;
    r.virtualSubtitle = QStringLiteral("Subtitle");
    r.virtualArtworkSearchTerm = QStringLiteral("Artist Album");
    r.fileIdentity = QStringLiteral("2049:1835017:48213");
    r.notedByWatchedFolder = true;
    return r;
}

// Covers three levels of folders, a manual playlist in the deepest one, a smart playlist with
// rules, sorting and a limit, and a smart one with none of these. Folders and playlists get fresh
// ids on each call, so a test must keep one snapshot to compare with.
MusicLibrarySnapshot fullSnapshot()
{
    MusicLibrarySnapshot s;
    LibraryTrackRecord emptyTexts = makeRecord(QStringLiteral("/Music/A/B/empty.mp3"));
    emptyTexts.comment = QStringLiteral(""); // present but empty: not the same as absent
    emptyTexts.year = 0;
    // The round trip refers to these by position: 1 has no comment, 2 has an empty one.
    s.tracks = {everyFieldRecord(), makeRecord(QStringLiteral("/Music/A/B/plain.mp3")), emptyTexts};
    const PlaylistFolder top = makeFolder(QStringLiteral("Top"));
    const PlaylistFolder child = makeFolder(QStringLiteral("Child"), top.id);
    const PlaylistFolder grandchild = makeFolder(QStringLiteral("Grandchild"), child.id);
    s.folders = {top, child, grandchild};
    // The plain track is listed twice, and out of library order, so both order and repeats must be
    // kept.
    SavedPlaylist manual = makeManual(QStringLiteral("Mix"), {s.tracks[1].id, s.tracks[0].id, s.tracks[1].id}, grandchild.id);
    // The second rule's value has a space at either end, which must not be trimmed away.
    SavedPlaylist smart = makeSmart(QStringLiteral("Loved"),
        {makeRule(SmartPlaylistField::rating, SmartPlaylistComparison::greaterThan, QStringLiteral("3")),
            makeRule(SmartPlaylistField::title, SmartPlaylistComparison::contains, QStringLiteral(" x "))},
        false);
    smart.smartSortField = SmartPlaylistSortField::lastPlayed;
    smart.smartSortAscending = false;
    smart.smartLimit = 25;
    smart.folderID = top.id;
    SavedPlaylist bareSmart = makeSmart(QStringLiteral("Everything"), {});
    s.playlists = {manual, smart, bareSmart};
    return s;
}

// Gives one track with the keys the reader demands; extra holds further members without a leading
// comma, such as "year":1999. Tests derive bad tracks by replacing exact pieces of this text, for
// example "rating":0. If the text is changed, such a replace may find nothing and its case would
// then test an intact track.
QByteArray trackJson(const QByteArray& extra)
{
    QByteArray json = R"({"album":"Al","artist":"Ar","composer":"","customVolume":1,"dateAdded":"2024-01-02T12:00:00Z",)"
                      R"("fileFormat":"MP3","genre":"","id":"/a.mp3","isFavorite":false,"movement":"","path":"/a.mp3",)"
                      R"("playCount":0,"rating":0,"startTime":0,"title":"T","work":"")";
    if (!extra.isEmpty())
        json += "," + extra;
    return json + "}";
}

// Takes raw text, so several tracks, or something that is no track at all, can be put inside the
// list.
QByteArray documentWithTrack(const QByteArray& track)
{
    return R"({"folders":[],"playlists":[],"tracks":[)" + track + R"(],"version":1})";
}

QByteArray documentWithPlaylist(const QByteArray& playlist)
{
    return R"({"folders":[],"playlists":[)" + playlist + R"(],"tracks":[],"version":1})";
}

// Both lists are passed as bare elements without their brackets, so empty arguments give
// "rules":[] and "trackIDs":[]. The playlist is smart, yet trackIDs is still written, because the
// reader refuses a playlist without it.
QByteArray playlistJson(const QByteArray& trackIDs, const QByteArray& rules, const QByteArray& extra = {})
{
    QByteArray json = R"({"createdAt":"2024-01-01T00:00:00Z","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
                      R"("kind":"smart","matchesAllRules":true,"modifiedAt":"2024-01-01T00:00:00Z","name":"P",)"
                      R"("rules":[)" + rules + R"(],"trackIDs":[)" + trackIDs + "]";
    if (!extra.isEmpty())
        json += "," + extra;
    return json + "}";
}

QByteArray repeated(const QByteArray& item, int count)
{
    QByteArray out;
    // Room for one comma per item, one more than is used: repeated("1", 3) reserves 6 bytes and
    // yields the 5 of 1,1,1. With 250000 items this spares repeated regrowth.
    out.reserve(item.size() * count + count);
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += item;
    }
    return out;
}

const QByteArray kRule = R"({"comparison":"greaterThan","field":"rating","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","value":"3"})";

} // namespace

// Writes one snapshot in both layouts and expects the same value back from each, so the layout may
// affect white space only.
TEST(MusicLibraryJson, RoundTripKeepsEveryFieldFolderNestingAndPlaylistKind)
{
    const MusicLibrarySnapshot original = fullSnapshot();
    for (auto layout : {MusicLibraryJsonWriter::Layout::compact, MusicLibraryJsonWriter::Layout::indented}) {
        const VeskResult<QByteArray> bytes = MusicLibraryJsonWriter::write(original, layout);
        ASSERT_TRUE(bytes.ok());
        const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(*bytes);
        ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
        EXPECT_EQ(*read, original);
        // An empty comment must stay present and a missing one must stay missing; the reader may
        // not fold the two into one.
        EXPECT_TRUE(read->tracks[2].comment.has_value());
        EXPECT_FALSE(read->tracks[1].comment.has_value());
    }
}

TEST(MusicLibraryJson, WritesCompactSortedKeysWholeSecondDatesAndLeavesAbsentFieldsOut)
{
    MusicLibrarySnapshot s;
    LibraryTrackRecord r = makeRecord(QStringLiteral("/a.mp3"));
    // The 789 milliseconds are cut off and not rounded: the text expected below ends in 12:00:00Z,
    // where rounding would give 12:00:01Z.
    r.dateAdded = QDateTime::fromMSecsSinceEpoch(1714564800789, Qt::UTC); // 2024-05-01T12:00:00.789Z
    s.tracks = {r};
    s.playlists = {makeManual(QStringLiteral("Empty"), {})};
    const QByteArray bytes = *MusicLibraryJsonWriter::write(s);
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_TRUE(bytes.contains(R"("dateAdded":"2024-05-01T12:00:00Z")"));
    // makeRecord leaves the album artist unset. An absent value loses its key altogether instead
    // of being written as null.
    EXPECT_FALSE(bytes.contains("albumArtist"));
    EXPECT_FALSE(bytes.contains("null"));
    // Empty lists, unlike absent values, are written out. The reader relies on this for trackIDs.
    EXPECT_TRUE(bytes.contains(R"("rules":[])"));
    EXPECT_TRUE(bytes.contains(R"("trackIDs":[])"));
    // Start and end together show that the sorting holds for the outermost object too, from
    // folders to version, which the pattern below cannot match.
    EXPECT_TRUE(bytes.startsWith(R"({"folders":[)"));
    EXPECT_TRUE(bytes.endsWith(R"("version":1})"));

    // Keys of every object come in ascending order.
    const QRegularExpression object(QStringLiteral("\\{[^{}\\[\\]]*\\}"));
    // The object pattern matches only braces with no braces or brackets inside. The document and
    // the playlist both hold lists, so here it is the track that gets its keys compared.
    const QRegularExpression key(QStringLiteral("\"([A-Za-z]+)\":"));
    auto objects = object.globalMatch(QString::fromUtf8(bytes));
    int checked = 0;
    while (objects.hasNext()) {
        QStringList keys;
        auto keyMatches = key.globalMatch(objects.next().captured());
        while (keyMatches.hasNext())
            keys << keyMatches.next().captured(1);
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(keys, sorted);
        ++checked;
    }
    // Without this the loop would pass even if the pattern matched nothing.
    EXPECT_GE(checked, 1);
    // An independent reader sees the same document.
    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(json.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("tracks")).toArray().size(), 1);
}

// After remove(0, n) the free space lies in front of the bytes: capacity()
// still counts it, but none of it lies behind the end, where the parser
// reads ahead. The document ends at the very end of its allocation.
TEST(MusicLibraryJson, ReadsABufferWhoseSpareRoomIsInFront)
{
    const MusicLibrarySnapshot original = fullSnapshot();
    const QByteArray document = *MusicLibraryJsonWriter::write(original);
    constexpr qsizetype kFront = 4096;
    QByteArray bytes(kFront + document.size(), Qt::Uninitialized);
    std::memcpy(bytes.data() + kFront, document.constData(), static_cast<size_t>(document.size()));
    bytes.remove(0, kFront);
    ASSERT_EQ(bytes, document);
    // The capacity exceeds the size by at least 4096 bytes here. A reader that took this
    // difference for room behind the end would read past the allocation, which is what the call
    // below is to show up.
    ASSERT_GE(bytes.capacity(), bytes.size() + kFront);
    const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(bytes);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_EQ(*read, original);
}

// A long track list is split on all cores from guessed starting points; a
// guess that falls inside a text (one full of ",{") or a damaged list must
// read exactly as a short list does.
TEST(MusicLibraryJson, LongTrackListsReadAsShortOnes)
{
    // The damaged case has one comma between two records overwritten and must fail; the other two
    // must give back the very snapshot that was written.
    struct Case {
        const char* name;
        QString comment;
        bool damaged;
    };
    const Case cases[] = {
        {"plain", {}, false},
        {"texts that look like records", QStringLiteral(R"(x"},{"id":"/y"},{)").repeated(40), false},
        {"damaged separator", {}, true},
    };
    for (const Case& c : cases) {
        MusicLibrarySnapshot s;
        for (int i = 0; i < 30000; ++i) {
            LibraryTrackRecord r = makeRecord(QStringLiteral("/Music/Artist %1/Album/%2.flac").arg(i % 97).arg(i));
            if (!c.comment.isEmpty())
                r.comment = c.comment;
            s.tracks.append(std::move(r));
        }
        QByteArray document = *MusicLibraryJsonWriter::write(s);
        // 8 MiB are 8388608 bytes, about 280 for each of the 30000 records. If records ever get
        // shorter, this stops the test instead of letting it run on a list that is no longer long.
        ASSERT_GT(document.size(), 8 * 1024 * 1024) << c.name;
        if (!c.damaged) {
            const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(document);
            ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message.toStdString();
            EXPECT_EQ(*read, s) << c.name;
            continue;
        }
        // The search starts five eighths of the way in, so the damage lies far behind the first
        // records: in a document of 8 MiB, beyond 5 MiB.
        const qsizetype separator = document.indexOf("},{", document.size() * 5 / 8);
        // One past the closing brace is the comma, so "},{" becomes "};{" and the length stays the
        // same.
        document[separator + 1] = ';';
        const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(document);
        // The same damage between just two records gives the message to compare with. The text of
        // the error may therefore not depend on the position or on the number of records.
        const VeskResult<MusicLibrarySnapshot> shortRead = MusicLibraryJsonReader::read(
            documentWithTrack(trackJson({}) + ';' + trackJson({})));
        ASSERT_FALSE(read.ok()) << c.name;
        ASSERT_FALSE(shortRead.ok());
        EXPECT_EQ(read.error().message, shortRead.error().message) << c.name;
    }
}

// JSON has no notation for infinity, so the writer has to report an error instead of putting out a
// document that cannot be read back.
TEST(MusicLibraryJson, NumberThatIsNotFiniteFailsTheWrite)
{
    MusicLibrarySnapshot s;
    s.tracks = {makeRecord(QStringLiteral("/a.mp3"))};
    s.tracks.mutableAt(0).customVolume = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(MusicLibraryJsonWriter::write(s).ok());
}

// Each case changes one thing about a valid document and says whether it should still read.
// Unknown keys and a null for an optional field are tolerated, while a wrong type, a missing
// required field or broken syntax refuses the whole document.
TEST(MusicLibraryJson, TrackFieldsReadStrictly)
{
    struct Case {
        const char* name;
        QByteArray document;
        bool reads;
    };
    const Case cases[] = {
        {"complete", documentWithTrack(trackJson({})), true},
        {"extra keys ignored", documentWithTrack(trackJson(R"("colour":[1,{"x":"]"}],"zz":null)")), true},
        {"optional null", documentWithTrack(trackJson(R"("albumArtist":null)")), true},
        {"required null", documentWithTrack(trackJson({}).replace(R"("rating":0)", R"("rating":null)")), false},
        {"required missing", documentWithTrack(trackJson({}).replace(R"("isFavorite":false,)", "")), false},
        {"integer with fraction", documentWithTrack(trackJson({}).replace(R"("rating":0)", R"("rating":1.0)")), false},
        {"number as text", documentWithTrack(trackJson({}).replace(R"("startTime":0)", R"("startTime":"0")")), false},
        {"date with fraction", documentWithTrack(trackJson(R"("lastPlayed":"2024-01-02T12:00:00.5Z")")), false},
        {"date without zone", documentWithTrack(trackJson(R"("lastPlayed":"2024-01-02T12:00:00")")), false},
        {"date with offset", documentWithTrack(trackJson(R"("lastPlayed":"2024-01-02T12:00:00+02:00")")), false},
        {"date with zero offset", documentWithTrack(trackJson(R"("lastPlayed":"2024-01-02T12:00:00+00:00")")), false},
        {"date with lower-case z", documentWithTrack(trackJson(R"("lastPlayed":"2024-01-02T12:00:00z")")), false},
        {"date with lower-case t", documentWithTrack(trackJson(R"("lastPlayed":"2024-01-02t12:00:00Z")")), false},
        {"required date with offset",
            documentWithTrack(trackJson({}).replace("2024-01-02T12:00:00Z", "2024-01-02T14:00:00+02:00")), false},
        {"impossible date", documentWithTrack(trackJson(R"("lastPlayed":"2023-02-29T12:00:00Z")")), false},
        {"escaped key", documentWithTrack(trackJson({}).replace(R"("title")", R"("t\u0069tle")")), true},
        {"track not an object", documentWithTrack("[]"), false},
        {"truncated", documentWithTrack(trackJson({})).chopped(3), false},
        {"trailing text", documentWithTrack(trackJson({})) + "x", false},
        {"version missing", R"({"folders":[],"playlists":[],"tracks":[]})", false},
        {"unknown key", R"({"folders":[],"other":{"a":[1,2]},"playlists":[],"tracks":[],"version":1})", true},
        {"unknown key broken", R"({"folders":[],"other":{"a":[1,,2]},"playlists":[],"tracks":[],"version":1})", false},
        // What a record knows of its file: one of another form is as none.
        {"file identity of another form", documentWithTrack(trackJson(R"("fileIdentity":"1:2")")), true},
        {"file identity not text", documentWithTrack(trackJson(R"("fileIdentity":12)")), false},
        {"noted by a watched folder not a flag", documentWithTrack(trackJson(R"("notedByWatchedFolder":1)")), false},
    };
    for (const Case& c : cases) {
        const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(c.document);
        EXPECT_EQ(read.ok(), c.reads) << c.name;
    }
    // A null counts as absent, so writing the record again drops the key.
    const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(documentWithTrack(trackJson(R"("albumArtist":null)")));
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->tracks[0].albumArtist.has_value());
    EXPECT_FALSE(MusicLibraryJsonWriter::write(*read)->contains("albumArtist"));
    // Three parts, but the last is no number: the identity is dropped and the record itself still
    // reads. The round trip covers the accepted form, three numbers such as 2049:1835017:48213.
    const VeskResult<MusicLibrarySnapshot> odd
        = MusicLibraryJsonReader::read(documentWithTrack(trackJson(R"("fileIdentity":"1:2:x")")));
    ASSERT_TRUE(odd.ok());
    EXPECT_TRUE(odd->tracks[0].fileIdentity.isEmpty());
}

// Tries each limit at its last allowed count and one beyond it: 32 rules read and 33 fail, 250000
// ids read and 250001 fail. The ids are all the same text, so it is elements that are counted, not
// distinct tracks.
TEST(MusicLibraryJson, PlaylistListsAndEnumerationsAreBounded)
{
    struct Case {
        const char* name;
        QByteArray document;
        // A question mark means that the document must fail, with any message; other texts must
        // match exactly.
        QString failure; // empty: reads
    };
    const QString rulesLimit = MusicLibraryJsonReader::safetyLimitMessage(32);
    const QString idsLimit = MusicLibraryJsonReader::safetyLimitMessage(250000);
    const QByteArray ruleRating = kRule;
    QByteArray ruleCapital = kRule;
    // Raw names are case-sensitive, so "Rating" is an unknown field and refuses the document.
    ruleCapital.replace(R"("rating")", R"("Rating")");
    const Case cases[] = {
        {"32 rules", documentWithPlaylist(playlistJson({}, repeated(kRule, 32))), {}},
        {"33 rules", documentWithPlaylist(playlistJson({}, repeated(kRule, 33))), rulesLimit},
        {"250000 ids", documentWithPlaylist(playlistJson(repeated(R"("/a")", 250000), {})), {}},
        {"250001 ids", documentWithPlaylist(playlistJson(repeated(R"("/a")", 250001), {})), idsLimit},
        {"field in capitals", documentWithPlaylist(playlistJson({}, ruleCapital)), QStringLiteral("?")},
        {"sort field absent", documentWithPlaylist(playlistJson({}, ruleRating)), {}},
        {"sort field null", documentWithPlaylist(playlistJson({}, {}, R"("smartSortField":null)")), {}},
        {"sort field unknown", documentWithPlaylist(playlistJson({}, {}, R"("smartSortField":"Title")")), QStringLiteral("?")},
        {"no track ids", documentWithPlaylist(playlistJson({}, {}).replace(R"(,"trackIDs":[])", "")), QStringLiteral("?")},
        {"bad uuid", documentWithPlaylist(playlistJson({}, {}).replace("E621E1F8-C36C", "E621E1F8-X36C")), QStringLiteral("?")},
    };
    for (const Case& c : cases) {
        const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(c.document);
        EXPECT_EQ(read.ok(), c.failure.isEmpty()) << c.name;
        if (!read.ok() && c.failure != QStringLiteral("?")) {
            EXPECT_EQ(read.error().message, c.failure) << c.name;
        }
    }
}

TEST(MusicLibraryJson, TrackListBeyondItsBoundFailsBeforeReadingRecords)
{
    // 250001 elements that are not even records: the count alone refuses them.
    const QByteArray document = R"({"folders":[],"playlists":[],"tracks":[)" + repeated("1", 250001) + R"(],"version":1})";
    const VeskResult<MusicLibrarySnapshot> read = MusicLibraryJsonReader::read(document);
    ASSERT_FALSE(read.ok());
    // Were a record read first, the error would be about its type and not about the limit. The
    // count of 250001 above must stay greater than kMaxLibraryTracks, so raising that constant
    // means raising the count as well.
    EXPECT_EQ(read.error().message, MusicLibraryJsonReader::safetyLimitMessage(kMaxLibraryTracks));
}

// Changes one field of a copy at a time, as a sample of the fields, and expects inequality.
TEST(LibraryRecords, EqualityCoversEveryField)
{
    LibraryTrackRecord a = makeRecord(QStringLiteral("/a.mp3"));
    LibraryTrackRecord b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.customVolume = 1.01;
    EXPECT_NE(a, b);
    // Starts afresh from a, so that the next inequality rests on the comment alone.
    b = a;
    // Present but empty against absent: equality has to see the difference, or the round trip
    // could not notice its loss.
    b.comment = QStringLiteral("");
    EXPECT_NE(a, b);
    const SmartPlaylistRule r1 = makeRule(SmartPlaylistField::year, SmartPlaylistComparison::equals, QStringLiteral("1"));
    SmartPlaylistRule r2 = r1;
    // The id is part of a rule's equality, so two rules that test the same thing are still
    // unequal.
    r2.id = QUuid::createUuid();
    EXPECT_NE(r1, r2);
}

// Raw names are what the JSON stores, so each must lead back to its own value; renaming one would
// make saved libraries unreadable.
TEST(LibraryRecords, EnumerationsAndFieldKinds)
{
    EXPECT_EQ(smartPlaylistFieldFromRawValue("rating"), SmartPlaylistField::rating);
    EXPECT_FALSE(smartPlaylistFieldFromRawValue("Rating").has_value());
    // Adding a field means changing this number, and is a reminder to give the new field its raw
    // name and kind.
    EXPECT_EQ(kAllSmartPlaylistFields.size(), 25u);
    for (SmartPlaylistField f : kAllSmartPlaylistFields) {
        EXPECT_EQ(smartPlaylistFieldFromRawValue(rawValue(f)), f);
        // A field has at most one kind. For lastPlayed, which is a date, the sum is 0 + 1 + 0 = 1;
        // a sum of 2 would mean that two kinds claim the same field.
        const int kinds = int(isNumeric(f)) + int(isDate(f)) + int(isBoolean(f));
        EXPECT_LE(kinds, 1);
    }
    EXPECT_FALSE(isNumeric(SmartPlaylistField::format));
    EXPECT_FALSE(isNumeric(SmartPlaylistField::playlistFolder));
    EXPECT_TRUE(isDate(SmartPlaylistField::lastPlayed));
    EXPECT_TRUE(isBoolean(SmartPlaylistField::compilation));
    EXPECT_EQ(title(SmartPlaylistComparison::equals), QStringLiteral("is"));
    EXPECT_EQ(label(SmartPlaylistSortField::playCount), QStringLiteral("Play Count"));
    for (SmartPlaylistComparison c : kAllSmartPlaylistComparisons)
        EXPECT_EQ(smartPlaylistComparisonFromRawValue(rawValue(c)), c);
}
