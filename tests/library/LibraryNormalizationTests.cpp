/*
 * Pins down the rules that bring library values into their allowed form: names, track records, CUE
 * ids, smart playlist rules and the order of playlist folders, plus the text folding that ignores
 * case and accents. Most tests feed in values outside the rules and compare the result with the
 * exact one expected. The functions return a new value, except sortFolders, which reorders the
 * list it is given.
 */
#include "LibraryTestData.h"

#include <library/LibraryNormalization.h>
#include <library/LibraryTextFolding.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::test;
namespace N = vesk::LibraryNormalization;

TEST(LibraryNormalization, Names)
{
    struct Case {
        QString text;
        QString fallback;
        qsizetype max;
        QString expected;
    };
    const QString e = QStringLiteral("e\u0301"); // one character, two units
    // Runs of white space inside a name shrink to one space, and a no-break space counts as blank.
    // The fallback is cut to the limit too. The limit counts characters as a reader sees them: 130
    // accented letters become 128, which is 256 UTF-16 units, and no accent is cut from its
    // letter.
    const Case cases[] = {
        {QStringLiteral("  Road\t\n Trip"), QStringLiteral("x"), 128, QStringLiteral("Road Trip")},
        {QStringLiteral(" \n\u00a0 "), QStringLiteral("Fallback"), 128, QStringLiteral("Fallback")},
        {QStringLiteral(""), QStringLiteral("Long fallback"), 4, QStringLiteral("Long")},
        {QString(200, u'a'), QString(), 128, QString(128, u'a')},
        {e.repeated(130), QString(), 128, e.repeated(128)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(N::normalizedName(c.text, c.fallback, c.max), c.expected) << c.text.toStdString();

    EXPECT_FALSE(N::normalizedOptionalText(QStringLiteral(" \t "), 10).has_value());
    EXPECT_FALSE(N::normalizedOptionalText(std::nullopt, 10).has_value());
    // Only the ends are trimmed; unlike in a name, line breaks and spaces inside the text stay.
    EXPECT_EQ(N::trimmedText(QStringLiteral("\n a\n\n b \n"), 100), QStringLiteral("a\n\n b"));
}

TEST(LibraryNormalization, RecordValuesAreClamped)
{
    LibraryTrackRecord r = makeRecord(QStringLiteral("/a/b.flac"), QStringLiteral("  "));
    r.rating = 7;
    r.playCount = -3;
    r.trackNumber = 250000;
    r.discNumber = std::nullopt;
    r.bpm = -5;
    // Not a number cannot be clamped to either end of the range, so it becomes the normal volume
    // of 1.0.
    r.customVolume = std::nan("");
    r.startTime = 20;
    // An end before the start is dropped, not moved, and the start is left to stand alone.
    r.endTime = 10;
    r.fileFormat = QStringLiteral("flac");
    r.comment = QStringLiteral("  ");
    // The id has no CUE part, so there is no segment for this subtitle to belong to and it is
    // dropped.
    r.virtualSubtitle = QStringLiteral("no segment");
    LibraryTrackRecord n = N::normalizedRecord(r, QStringLiteral("b"));
    EXPECT_EQ(n.title, QStringLiteral("b"));
    EXPECT_EQ(n.rating, 5);
    EXPECT_EQ(n.playCount, 0);
    EXPECT_EQ(n.trackNumber, 100000);
    EXPECT_FALSE(n.discNumber.has_value());
    EXPECT_EQ(n.bpm, 0);
    EXPECT_EQ(n.customVolume, 1.0);
    EXPECT_FALSE(n.endTime.has_value());
    EXPECT_EQ(n.fileFormat, QStringLiteral("FLAC"));
    EXPECT_FALSE(n.comment.has_value());
    EXPECT_FALSE(n.virtualSubtitle.has_value());

    // The edits go on from the raw record r, not from n, so the start is still 20 and an end of 30
    // is now valid.
    r.customVolume = 3.5;
    r.endTime = 30;
    r.rating = -1;
    r.fileFormat = QString(40, u'x');
    n = N::normalizedRecord(r, QString());
    EXPECT_EQ(n.customVolume, 2.0);
    EXPECT_EQ(n.endTime, 30.0);
    EXPECT_EQ(n.rating, 0);
    EXPECT_EQ(n.fileFormat, QString(32, u'X'));
    r.customVolume = -1;
    // An unusable start becomes 0, and the end of 0 then goes as well: an end must lie after the
    // start, not on it.
    r.startTime = std::nan("");
    r.endTime = 0;
    n = N::normalizedRecord(r, QString());
    EXPECT_EQ(n.customVolume, 0.0);
    EXPECT_EQ(n.startTime, 0.0);
    EXPECT_FALSE(n.endTime.has_value());
}

TEST(LibraryNormalization, CueSegmentStartInRecordIDs)
{
    const QString path = QStringLiteral("/a/b.flac");
    struct Case {
        const char* id;
        std::optional<double> start;
        std::optional<qint64> number;
    };
    // The id must begin with the record's own path, so the c.flac id gives nothing. After that the
    // number and the start are mostly read apart: "2:abc" still gives track 2, and "x2:5" still
    // gives 5 seconds. A missing number voids both, and a negative or infinite start is refused.
    const Case cases[] = {
        {"/a/b.flac#cue=2:61.500", 61.5, 2},
        {"/a/b.flac#cue=12:0.000", 0.0, 12},
        {"/a/b.flac#cue=:61.5", std::nullopt, std::nullopt},
        {"/a/b.flac#cue=2:", std::nullopt, 2},
        {"/a/b.flac#cue=2:abc", std::nullopt, 2},
        {"/a/b.flac#cue=2:-1", std::nullopt, 2},
        {"/a/b.flac#cue=2:inf", std::nullopt, 2},
        {"/a/b.flac#cue=x2:5", 5.0, std::nullopt},
        {"/a/c.flac#cue=2:5", std::nullopt, std::nullopt},
        {"/a/b.flac", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(N::cueSegmentStart(QString::fromLatin1(c.id), path), c.start) << c.id;
        EXPECT_EQ(N::cueTrackNumber(QString::fromLatin1(c.id), path), c.number) << c.id;
    }

    // The test sets no segment start itself; the 61.5 expected below is the one written in the id.
    LibraryTrackRecord r = makeRecord(QStringLiteral("/a/b.flac#cue=2:61.500"));
    r.path = path;
    r.virtualSegmentEnd = 90;
    r.virtualSubtitle = QStringLiteral(" side A ");
    LibraryTrackRecord n = N::normalizedRecord(r, QString());
    EXPECT_EQ(n.virtualSegmentStart, 61.5);
    EXPECT_EQ(n.virtualSegmentEnd, 90.0);
    EXPECT_EQ(n.virtualSubtitle, QStringLiteral("side A"));
    // With no readable start in the id, the end and subtitle still set on r have nothing to attach
    // to, so the segment fields are all cleared together.
    r.id = QStringLiteral("/a/b.flac#cue=2:abc");
    n = N::normalizedRecord(r, QString());
    EXPECT_FALSE(n.virtualSegmentStart || n.virtualSegmentEnd || n.virtualSubtitle || n.virtualArtworkSearchTerm);
}

TEST(LibraryNormalization, RulesKeepAComparisonTheirFieldAllows)
{
    QList<SmartPlaylistRule> rules;
    for (int i = 0; i < 40; ++i)
        rules.append(makeRule(SmartPlaylistField::year, SmartPlaylistComparison::equals, QString::number(i)));
    // Rules past the 32nd are dropped without an error.
    EXPECT_EQ(N::normalizedRules(rules).size(), 32);

    using F = SmartPlaylistField;
    using C = SmartPlaylistComparison;
    // A comparison the field cannot use is replaced by one it can, such as greaterThan for a
    // rating asked to contain something; one that fits is kept as given.
    const struct {
        F field;
        C given;
        C kept;
    } cases[] = {
        {F::rating, C::contains, C::greaterThan},
        {F::favorite, C::isFalse, C::isFalse},
        {F::title, C::before, C::contains},
        {F::lastPlayed, C::equals, C::after},
        {F::compilation, C::lessThan, C::isTrue},
        {F::format, C::notEquals, C::notEquals},
    };
    for (const auto& c : cases)
        EXPECT_EQ(N::normalizedRule(makeRule(c.field, c.given, QString())).comparison, c.kept);
    EXPECT_EQ(N::normalizedRule(makeRule(F::title, C::contains, QString(600, u'v'))).value, QString(512, u'v'));
}

TEST(LibraryNormalization, CanonicalOrderGroupsByParentThenName)
{
    // The two parents differ only in the last digit, so x sorts before y.
    const QUuid x = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000A"));
    const QUuid y = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000B"));
    QList<PlaylistFolder> folders{makeFolder(QStringLiteral("b")), makeFolder(QStringLiteral("A")),
        makeFolder(QStringLiteral("Zed"), y), makeFolder(QStringLiteral("Zed"), x),
        makeFolder(QStringLiteral("alpha"), x)};
    // Taken before the sort, which moves folders in place; both are named Zed, so only the id can
    // tell them apart afterwards.
    const QUuid zedUnderX = folders[3].id;
    N::sortFolders(folders);
    QStringList names;
    for (const PlaylistFolder& f : folders)
        names << f.name;
    // Folders under x come first, then the one under y, then those without a parent. Case is
    // ignored within a group, or Zed would come before alpha.
    EXPECT_EQ(names, (QStringList{"alpha", "Zed", "Zed", "A", "b"}));
    EXPECT_EQ(folders[1].id, zedUnderX);

    // Equal names keep their previous order.
    QList<PlaylistFolder> twins{makeFolder(QStringLiteral("same")), makeFolder(QStringLiteral("SAME"))};
    // The names differ only in case and so count as equal, which means the sort must be a stable
    // one.
    const QUuid first = twins[0].id;
    N::sortFolders(twins);
    EXPECT_EQ(twins[0].id, first);
}

TEST(LibraryTextFolding, IgnoresCaseAccentsAndWidth)
{
    EXPECT_EQ(LibraryTextFolding::fold(QStringLiteral("Café au Lait")), QStringLiteral("cafe au lait"));
    EXPECT_EQ(LibraryTextFolding::fold(QStringLiteral("ＣＡＦＥ")), QStringLiteral("cafe"));
    EXPECT_EQ(LibraryTextFolding::fold(QStringLiteral("E\u0301TE\u0301")), QStringLiteral("ete"));
    // Folding can lengthen a text, here from six letters to seven, so positions in the folded text
    // do not carry over to the original.
    EXPECT_EQ(LibraryTextFolding::fold(QStringLiteral("Straße")), QStringLiteral("strasse"));
}
