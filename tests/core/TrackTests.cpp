/*
 * Checks how a track is built from a file URL or a CUE entry, and how it is then renamed, moved,
 * compared and hashed. Both ways of building standardize the path, and the id comes from that
 * path, with the CUE number and start time added for a segment. Titles and search terms come from
 * the file name, a cached record or the CUE texts, and the expectations follow that choice. The
 * availability test works on real files in a scratch folder; the others use made-up paths.
 */
#include "core/Track.h"
#include "core/TrackTitleText.h"
#include "core/VeskPaths.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <unistd.h>

using namespace vesk;

namespace {

QUrl fileURL(const QString& path) { return QUrl::fromLocalFile(path); }
QUrl fileURL(const char* path) { return fileURL(QString::fromUtf8(path)); }

// The time is there only to complete the record; the tests compare the title, subtitle and search
// term.
TrackMetadata record(const QString& path, const QString& title, const QString& subtitle, const QString& term)
{
    return TrackMetadata{path, title, subtitle, term, QDateTime::currentDateTimeUtc()};
}

// CUE track 3 of /m/a.flac, INDEX 00 at 04:03:00 and INDEX 01 at 04:05:43.
VeskCueTrack cueTrackThree()
{
    VeskCueTrack cue;
    cue.id = cue.number = 3;
    cue.type = QStringLiteral("AUDIO");
    cue.title = QStringLiteral("Song (Live)");
    cue.fileURL = fileURL("/m/a.flac");
    // Indexes count CUE frames, 75 to the second: 4:03:00 is 243 * 75 = 18225, and 4:05:43 is 245
    // * 75 + 43 = 18418.
    cue.indexes = {{0, 18225}, {1, 18418}};
    return cue;
}

// One character to the user but two UTF-16 units, which tells limits counted in characters from
// limits counted in units.
const QString kDecomposedE = QStringLiteral("e\u0301");

} // namespace

TEST(Track, fromURLDerivesTitlesFromTheFileName)
{
    // The extension and the "01 - " go, the underscore becomes a space and the double space
    // shrinks to one. The search term then also loses "(Live)".
    const Track track = Track::fromURL(fileURL("/m/01 - My_Song  (Live).flac"), std::nullopt, true);
    EXPECT_EQ(track.id, QStringLiteral("/m/01 - My_Song  (Live).flac"));
    EXPECT_EQ(track.url, fileURL("/m/01 - My_Song  (Live).flac"));
    EXPECT_EQ(track.title, QStringLiteral("My Song (Live)"));
    EXPECT_EQ(track.subtitle, QStringLiteral("/m"));
    EXPECT_EQ(track.artworkSearchTerm, QStringLiteral("My Song"));
    EXPECT_TRUE(track.isAvailable);
    EXPECT_FALSE(track.segmentStart.has_value());
    EXPECT_FALSE(track.segmentEnd.has_value());

    // Turning these underscores into spaces would leave a blank title, so the name stays as it is.
    const Track atRoot = Track::fromURL(fileURL("/___.mp3"), std::nullopt, false);
    EXPECT_EQ(atRoot.title, QStringLiteral("___"));
    EXPECT_EQ(atRoot.artworkSearchTerm, QStringLiteral("___"));
    EXPECT_EQ(atRoot.subtitle, QStringLiteral("/"));
    EXPECT_FALSE(atRoot.isAvailable);
}

// A record counts only if its path equals the track's standardized path and each of its texts is
// within its limit: 512 characters for the title and the search term, 4096 UTF-8 bytes for the
// subtitle. One bad field rejects the whole record.
TEST(Track, cachedRecordIsUsedOnlyForItsPathAndWithinLimits)
{
    const QString path = QStringLiteral("/m/01 Song.flac");
    const QString chars512 = kDecomposedE.repeated(512);   // 1024 UTF-16 units, 512 characters
    const QString chars513 = kDecomposedE.repeated(513);
    // Devanagari syllables beside emoji: 512 characters in 1024 UTF-16 units.
    const QString mixedChars512 = QStringLiteral("\u0915\u093F\U0001F600").repeated(256);
    // This letter takes two bytes in UTF-8, so 2048 of them fill the 4096 bytes exactly, and the
    // extra "a" below goes one over.
    const QString bytes4096 = QStringLiteral("\u00E9").repeated(2048);
    const QString bytes4097 = bytes4096 + QLatin1Char('a');
    // The same path in two Unicode forms: different code units, but canonically equal.
    const QString decomposedPath = QStringLiteral("/m/Caf") + kDecomposedE + QStringLiteral(".flac");
    const QString precomposedPath = QStringLiteral("/m/Caf\u00E9.flac");

    struct Case {
        const char* name;
        QString urlPath;
        TrackMetadata record;
        // Whether the record's texts are taken; if not, they are derived from the file name.
        bool used;
    };
    const Case table[] = {
        {"matching", path, record(path, QStringLiteral("  Cached  "), QString(), QString()), true},
        {"other path", path, record(QStringLiteral("/m/02 Song.flac"), QStringLiteral("Cached"), {}, {}), false},
        {"title at 512", path, record(path, chars512, {}, {}), true},
        {"title at 513", path, record(path, chars513, {}, {}), false},
        {"subtitle at 4096 bytes", path, record(path, QStringLiteral("Cached"), bytes4096, {}), true},
        {"subtitle at 4097 bytes", path, record(path, QStringLiteral("Cached"), bytes4097, {}), false},
        {"term at 512", path, record(path, QStringLiteral("Cached"), {}, chars512), true},
        {"mixed-script title and term at 512", path, record(path, mixedChars512, {}, mixedChars512), true},
        {"term at 513", path, record(path, QStringLiteral("Cached"), {}, chars513), false},
        {"canonically equal path", precomposedPath, record(decomposedPath, QStringLiteral("Cached"), {}, {}), true},
        {"path before standardizing", QStringLiteral("/m/x/../01 Song.flac"), record(path, QStringLiteral("Cached"), {}, {}), true},
    };
    for (const Case& c : table) {
        const Track track = Track::fromURL(fileURL(c.urlPath), c.record, true);
        if (c.used) {
            // Taken over verbatim: the spaces around "Cached" stay, and an empty subtitle or
            // search term isn't replaced by a derived one.
            EXPECT_EQ(track.title, c.record.title) << c.name;
            EXPECT_EQ(track.subtitle, c.record.subtitle) << c.name;
            EXPECT_EQ(track.artworkSearchTerm, c.record.artworkSearchTerm) << c.name;
        } else {
            // Every rejected row uses /m/01 Song.flac, so one set of derived values fits them all.
            EXPECT_EQ(track.title, QStringLiteral("Song")) << c.name;
            EXPECT_EQ(track.subtitle, QStringLiteral("/m")) << c.name;
            EXPECT_EQ(track.artworkSearchTerm, QStringLiteral("Song")) << c.name;
        }
    }
}

TEST(Track, pathsAreStandardizedOneWay)
{
    const Track track = Track::fromURL(fileURL("/m/./x/../01 - A.flac"), std::nullopt, true);
    EXPECT_EQ(track.id, QStringLiteral("/m/01 - A.flac"));
    EXPECT_EQ(track.url, fileURL("/m/01 - A.flac"));
    // A ".." at the root has nowhere to go and is dropped, and doubled slashes merge.
    EXPECT_EQ(VeskPaths::standardizedPath(fileURL("/../m//a.flac")), QStringLiteral("/m/a.flac"));
    EXPECT_EQ(VeskPaths::parentFolderPath(QStringLiteral("/m/a.flac")), QStringLiteral("/m"));
    EXPECT_EQ(VeskPaths::parentFolderPath(QStringLiteral("/a.flac")), QStringLiteral("/"));
    // A trailing slash is ignored, while the root has no last component and gives an empty string.
    EXPECT_EQ(VeskPaths::lastPathComponent(QStringLiteral("/m/a/")), QStringLiteral("a"));
    EXPECT_EQ(VeskPaths::lastPathComponent(QStringLiteral("/")), QString());
}

TEST(Track, cueSegmentStartEndAndId)
{
    const Track track = Track::fromCueTrack(cueTrackThree(), std::nullopt, true);
    ASSERT_TRUE(track.segmentStart.has_value());
    // The segment starts at INDEX 01, not at the earlier INDEX 00. 18418 / 75 is 245.5733...,
    // which the id below writes with six decimals.
    EXPECT_DOUBLE_EQ(*track.segmentStart, 18418.0 / 75.0);
    EXPECT_EQ(track.id, QStringLiteral("/m/a.flac#cue=3:245.573333"));
    EXPECT_EQ(track.url, fileURL("/m/a.flac"));
    EXPECT_EQ(track.title, QStringLiteral("Song (Live)"));
    EXPECT_EQ(track.subtitle, QStringLiteral("/m"));
    EXPECT_EQ(track.artworkSearchTerm, QStringLiteral("Song"));
    EXPECT_FALSE(track.segmentEnd.has_value());

    const double start = 18418.0 / 75.0;
    // An end is kept only if it is finite and lies after the start; one equal to the start would
    // make an empty segment. Anything else becomes no end at all.
    const std::pair<std::optional<double>, std::optional<double>> ends[] = {
        {300.0, 300.0},
        {start, std::nullopt},
        {start - 1, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // The -1 only labels a missing end in the failure message.
    for (const auto& [given, expected] : ends)
        EXPECT_EQ(Track::fromCueTrack(cueTrackThree(), given, true).segmentEnd, expected) << given.value_or(-1);

    VeskCueTrack withoutIndexOne = cueTrackThree();
    // Without an INDEX 01 the start falls back to 0; neither INDEX 00 at 150 / 75 = 2 seconds nor
    // INDEX 02 stands in for it.
    withoutIndexOne.indexes = {{0, 150}, {2, 900}};
    const Track fromZero = Track::fromCueTrack(withoutIndexOne, 10.0, true);
    EXPECT_EQ(fromZero.segmentStart, 0.0);
    EXPECT_EQ(fromZero.segmentEnd, 10.0);
    EXPECT_EQ(fromZero.id, QStringLiteral("/m/a.flac#cue=3:0.000000"));

    VeskCueTrack dotted = cueTrackThree();
    dotted.fileURL = fileURL("/m/sub/../a.flac");
    // A negative index would start at -1 second and is raised to 0, in the id as well.
    dotted.indexes = {{1, -75}};
    const Track standardized = Track::fromCueTrack(dotted, std::nullopt, true);
    EXPECT_EQ(standardized.url, fileURL("/m/a.flac"));
    EXPECT_EQ(standardized.segmentStart, 0.0);
    EXPECT_EQ(standardized.id, QStringLiteral("/m/a.flac#cue=3:0.000000"));
}

// The id must be the same on every system, so its decimal point may not turn into the comma that
// German number formatting uses.
TEST(Track, cueIdIgnoresTheLocale)
{
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    // Only present where the German locale is installed; Qt's default is
    // changed either way.
    std::setlocale(LC_ALL, "de_DE.UTF-8");

    const Track track = Track::fromCueTrack(cueTrackThree(), std::nullopt, true);

    // Both locales are shared by the whole process, so they are put back before the check, for the
    // sake of later tests.
    std::setlocale(LC_ALL, previousC.c_str());
    QLocale::setDefault(previousLocale);
    EXPECT_EQ(track.id, QStringLiteral("/m/a.flac#cue=3:245.573333"));
}

TEST(Track, cueTitleAndPerformer)
{
    // A title of nothing but whitespace falls back to "Track" and the number. The trimmed
    // performer replaces the folder as subtitle and comes first in the search term.
    VeskCueTrack blank = cueTrackThree();
    blank.title = QStringLiteral(" \t ");
    blank.performer = QStringLiteral(" Ann ");
    const Track withPerformer = Track::fromCueTrack(blank, std::nullopt, true);
    EXPECT_EQ(withPerformer.title, QStringLiteral("Track 3"));
    EXPECT_EQ(withPerformer.subtitle, QStringLiteral("Ann"));
    EXPECT_EQ(withPerformer.artworkSearchTerm, QStringLiteral("Ann Track 3"));

    // Noise is removed from the performer as well as the title: "[AU]" and "(Live)" both go.
    VeskCueTrack noisy = cueTrackThree();
    noisy.performer = QStringLiteral("Ann [AU]");
    EXPECT_EQ(Track::fromCueTrack(noisy, std::nullopt, true).artworkSearchTerm, QStringLiteral("Ann Song"));

    // Both texts are cut to 4096 characters, not UTF-16 units. Each character here takes two
    // units, so 8192 units remain and none is split in half.
    VeskCueTrack huge = cueTrackThree();
    huge.title = kDecomposedE.repeated(5000);
    huge.performer = QStringLiteral("\U0001F600").repeated(5000);
    const Track cut = Track::fromCueTrack(huge, std::nullopt, true);
    EXPECT_EQ(cut.title, kDecomposedE.repeated(4096));
    EXPECT_EQ(cut.subtitle, QStringLiteral("\U0001F600").repeated(4096));
}

// Leaving out the last argument makes fromCueTrack look at the disk. A given value wins even when
// the disk says otherwise, as the last two checks show.
TEST(Track, cueAvailabilityIsCheckedOnlyWhenNotGiven)
{
    const QString folder = test::makeScratchFolder();
    const QString present = folder + QStringLiteral("/present.flac");
    const QString dangling = folder + QStringLiteral("/dangling.flac");
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The link itself exists but its target doesn't, so a check that follows links would report
    // nothing there.
    ASSERT_EQ(::symlink("nowhere.flac", QFile::encodeName(dangling).constData()), 0);

    auto cueFor = [](const QString& path) {
        VeskCueTrack cue = cueTrackThree();
        cue.fileURL = QUrl::fromLocalFile(path);
        return cue;
    };
    EXPECT_TRUE(Track::fromCueTrack(cueFor(present), std::nullopt).isAvailable);
    EXPECT_FALSE(Track::fromCueTrack(cueFor(folder + QStringLiteral("/missing.flac")), std::nullopt).isAvailable);
    EXPECT_TRUE(Track::fromCueTrack(cueFor(dangling), std::nullopt).isAvailable);  // something is there
    EXPECT_FALSE(Track::fromCueTrack(cueFor(present), std::nullopt, false).isAvailable);
    EXPECT_TRUE(Track::fromCueTrack(cueFor(folder + QStringLiteral("/missing.flac")), std::nullopt, true).isAvailable);
}

// A new name has its whitespace collapsed and trimmed and is cut to 4096 characters; a blank one
// keeps the current title. The search term is rebuilt from the resulting title in either case.
TEST(Track, renamed)
{
    VeskCueTrack cue = cueTrackThree();
    cue.performer = QStringLiteral("Ann");
    const Track original = Track::fromCueTrack(cue, 300.0, false);
    ASSERT_EQ(original.artworkSearchTerm, QStringLiteral("Ann Song"));

    const std::pair<QString, QString> table[] = {
        {QStringLiteral("  New \n\t Title (Official Video) "), QStringLiteral("New Title (Official Video)")},
        {QStringLiteral(" \u00A0\n "), QStringLiteral("Song (Live)")},
        {QString(), QStringLiteral("Song (Live)")},
        {kDecomposedE.repeated(5000), kDecomposedE.repeated(4096)},
    };
    for (const auto& [given, title] : table) {
        const Track renamed = original.renamed(given);
        EXPECT_EQ(renamed.title, title);
        // The performer is no longer part of the search term.
        EXPECT_EQ(renamed.artworkSearchTerm, TrackTitleText::artworkSearchTerm(title));
        // With the two changed fields put back, the comparison shows that the rename touched
        // nothing else.
        Track rest = renamed;
        rest.title = original.title;
        rest.artworkSearchTerm = original.artworkSearchTerm;
        EXPECT_EQ(rest, original);
    }
    // Even a rename that keeps the title changes the search term, here from "Ann Song" to "Song".
    EXPECT_EQ(original.renamed(QStringLiteral("   ")).artworkSearchTerm, QStringLiteral("Song"));
}

TEST(Track, relocated)
{
    // Starts as unavailable, so the check after the move shows that relocating marks the track as
    // available.
    Track whole = Track::fromURL(fileURL("/old/a.flac"), std::nullopt, false);
    const Track movedWhole = whole.relocated(fileURL("/new/./x/../b.flac"));
    EXPECT_EQ(movedWhole.id, QStringLiteral("/new/b.flac"));
    EXPECT_EQ(movedWhole.url, fileURL("/new/b.flac"));
    EXPECT_EQ(movedWhole.subtitle, QStringLiteral("/new"));
    EXPECT_TRUE(movedWhole.isAvailable);
    // The title stays although the new file is called b; only the id, URL, folder subtitle and
    // availability follow the move.
    EXPECT_EQ(movedWhole.title, whole.title);
    EXPECT_EQ(movedWhole.artworkSearchTerm, whole.artworkSearchTerm);

    VeskCueTrack cue = cueTrackThree();
    cue.number = 2;
    cue.fileURL = fileURL("/old/a.flac");
    // 750 frames / 75 is 10 seconds, which gives the ":10.000000" in the id.
    cue.indexes = {{1, 750}};
    cue.performer = QStringLiteral("Ann");
    const Track segment = Track::fromCueTrack(cue, 20.0, false);
    ASSERT_EQ(segment.id, QStringLiteral("/old/a.flac#cue=2:10.000000"));
    const Track movedSegment = segment.relocated(fileURL("/new/b.flac"));
    // Only the path in front of "#" is replaced; the segment part of the id carries over.
    EXPECT_EQ(movedSegment.id, QStringLiteral("/new/b.flac#cue=2:10.000000"));
    EXPECT_EQ(movedSegment.subtitle, QStringLiteral("Ann"));
    EXPECT_EQ(movedSegment.segmentStart, 10.0);
    EXPECT_EQ(movedSegment.segmentEnd, 20.0);
    EXPECT_TRUE(movedSegment.isAvailable);

    // A segment keeps its subtitle even when that is the old folder, unlike the whole file above.
    cue.performer.clear();
    const Track folderSubtitled = Track::fromCueTrack(cue, std::nullopt, true);
    EXPECT_EQ(folderSubtitled.relocated(fileURL("/new/b.flac")).subtitle, QStringLiteral("/old"));

    // Ids that are neither the old path nor the old path and "#" stay.
    for (const QString& id : {QStringLiteral("station-1"), QStringLiteral("/old/a.flac2"), QStringLiteral("/old/a.fla")}) {
        Track other = whole;
        other.id = id;
        EXPECT_EQ(other.relocated(fileURL("/new/b.flac")).id, id);
    }
}

TEST(Track, equalityAndHashingCoverEveryFieldAndAgree)
{
    const Track base = Track::fromCueTrack(cueTrackThree(), 300.0, true);

    // Each copy differs from the base in one field, including an optional that is merely empty.
    Track unavailable = base;
    unavailable.isAvailable = false;
    Track otherTitle = base;
    otherTitle.title = QStringLiteral("Other");
    Track noEnd = base;
    noEnd.segmentEnd.reset();
    Track wholeFile = base;
    wholeFile.segmentStart.reset();
    for (const Track& different : {unavailable, otherTitle, noEnd, wholeFile})
        EXPECT_NE(different, base);

    // Canonically equal titles make equal tracks, so their hashes must match too, or a hashed set
    // would hold both.
    Track decomposed = base;
    decomposed.title = QStringLiteral("Caf") + kDecomposedE;
    Track precomposed = base;
    precomposed.title = QStringLiteral("Caf\u00E9");
    EXPECT_EQ(decomposed, precomposed);
    EXPECT_EQ(qHash(decomposed), qHash(precomposed));

    // Four tracks go in, and the two spellings of the title merge into one, which leaves 3. The
    // standard set below gets three and keeps 2.
    const QSet<Track> set{decomposed, precomposed, base, unavailable};
    EXPECT_EQ(set.size(), 3);
    const std::unordered_set<Track> standardSet{decomposed, precomposed, base};
    EXPECT_EQ(standardSet.size(), 2u);
}
