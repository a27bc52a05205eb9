/*
 * Runs VeskCueSheetParser on sheets written to a scratch folder and checks the tracks or the error
 * that comes back. Most tests go through the fixture's parse, which writes the bytes and then
 * parses the file by its URL, so decoding, limits and path resolution are covered together.
 * Failures come in two main groups: CUE errors, compared by kind, and the file error that
 * isTooLarge recognises, which also stands for unreadable files and exceeded counts. Expected
 * times are in CUE frames, 75 to a second.
 */
#include "core/VeskTaskContext.h"
#include "playlistformats/VeskCueParserError.h"
#include "playlistformats/VeskCueSheetParser.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <stop_token>

using namespace vesk;
using Kind = VeskCueParserError::Kind;

namespace {

class VeskCueSheetParserTest : public testing::Test {
protected:
    const QString folder = test::makeScratchFolder(QStringLiteral("cue"));

    QString path(const QString& relative) const { return folder + QLatin1Char('/') + relative; }
    QUrl fileURL(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Creates missing parent folders first, since names may contain subfolders. An ASSERT here
    // leaves only this function, so a failed write is recorded but the calling test goes on.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir(folder).mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // By default each call overwrites the same sheet, so results of several calls in one test
    // share their source URL. The sheet lies in "sheets", one level below the scratch folder, so a
    // FILE value starting with ".." still lands inside that folder.
    VeskResult<VeskCueSheet> parse(const QByteArray& bytes, const QString& name = QStringLiteral("sheets/album.cue")) const
    {
        write(name, bytes);
        return VeskCueSheetParser::parse(fileURL(name));
    }

    // The CUE error of a sheet that must fail with one.
    static std::optional<VeskCueParserError::Kind> kind(const VeskResult<VeskCueSheet>& result)
    {
        // None means either success or an error that is not a CUE error, so comparing with an
        // expected kind fails in both cases.
        return result.ok() ? std::nullopt : VeskCueParserError::kindOf(result.error());
    }
    // Tests success first, because the error may be read only from a failed result.
    static bool isTooLarge(const VeskResult<VeskCueSheet>& result)
    {
        return !result.ok() && result.error().isFile(VeskFileErrorCode::fileReadTooLarge);
    }
};

QByteArray repeated(const QByteArray& piece, int count)
{
    QByteArray out;
    out.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Tracks 3 and 4 have no TITLE or PERFORMER, so their defaults show. TRACK, FILE and INDEX appear
// in capitals only as keywords, which lets the test below change their case by plain replacement.
const QByteArray kTwoFileSheet = R"(REM GENRE Jazz
REM DATE 1999
CATALOG 0123456789012
PERFORMER "The Band"
TITLE "Live at the Hall"
FILE "disc one.flac" WAVE
  TRACK 01 AUDIO
    TITLE "Opening"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Second "Song" Here"
    PERFORMER "Guest"
    SONGWRITER "Writer"
    PREGAP 00:02:00
    INDEX 00 03:10:50
    INDEX 01 03:12:00
FILE sub/disc.wav WAVE
  TRACK 03 MODE1/2352
    INDEX 01 00:00:00
  TRACK 04 AUDIO
    INDEX 01 01:02:03
)";

} // namespace

TEST_F(VeskCueSheetParserTest, readsSheetTracksFilesAndTexts)
{
    const auto result = parse(kTwoFileSheet);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    const VeskCueSheet& sheet = *result;
    EXPECT_EQ(sheet.title, QStringLiteral("Live at the Hall"));
    EXPECT_EQ(sheet.performer, QStringLiteral("The Band"));
    EXPECT_EQ(sheet.catalog, QStringLiteral("0123456789012"));
    EXPECT_EQ(sheet.sourceURL, fileURL(QStringLiteral("sheets/album.cue")));
    // Must stop the test on a mismatch: the loop below runs over the parsed tracks and indexes the
    // four expected rows with the same counter.
    ASSERT_EQ(sheet.tracks.size(), 4);

    const QUrl discOne = fileURL(QStringLiteral("sheets/disc one.flac"));
    const QUrl discTwo = fileURL(QStringLiteral("sheets/sub/disc.wav"));
    struct Expected {
        int number;
        const char* type;
        const char* title;
        const char* performer;
        const char* songwriter;
        QUrl file;
        qint64 pregapFrames;
        QList<VeskCueIndex> indexes;
    };
    // PREGAP 00:02:00 is 150 frames and is kept apart, without moving the indexes: 03:10:50 stays
    // 190 * 75 + 50 = 14300 and 03:12:00 stays 14400. A track without a title gets "Track" and its
    // number, and one without a performer takes the sheet's. A missing songwriter stays empty.
    const Expected expected[] = {
        {1, "AUDIO", "Opening", "The Band", "", discOne, 0, {{1, 0}}},
        {2, "AUDIO", "Second \"Song\" Here", "Guest", "Writer", discOne, 150,
            {{0, (3 * 60 + 10) * 75 + 50}, {1, (3 * 60 + 12) * 75}}},
        {3, "MODE1/2352", "Track 3", "The Band", "", discTwo, 0, {{1, 0}}},
        {4, "AUDIO", "Track 4", "The Band", "", discTwo, 0, {{1, (60 + 2) * 75 + 3}}},
    };
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        const VeskCueTrack& track = sheet.tracks[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(want.number);
        EXPECT_EQ(track.id, want.number);
        EXPECT_EQ(track.number, want.number);
        EXPECT_EQ(track.type, QString::fromUtf8(want.type));
        EXPECT_EQ(track.title, QString::fromUtf8(want.title));
        EXPECT_EQ(track.performer, QString::fromUtf8(want.performer));
        EXPECT_EQ(track.songwriter, QString::fromUtf8(want.songwriter));
        EXPECT_EQ(track.fileURL, want.file);
        EXPECT_EQ(track.pregapFrames, want.pregapFrames);
        EXPECT_EQ(track.indexes, want.indexes);
    }

    // Other line endings, case and every REM line leave the result alone.
    QByteArray crlf = kTwoFileSheet;
    crlf.replace("\n", "\r\n");
    QByteArray lowerCase = kTwoFileSheet;
    lowerCase.replace("TRACK", "track").replace("FILE", "File").replace("INDEX", "iNdEx");
    QByteArray moreRemarks = kTwoFileSheet;
    // The added remarks hold a TITLE and an impossible time, so reading either one as a command
    // would change the title or fail the parse.
    moreRemarks.replace("    INDEX 01", "    REM TITLE \"x\"\n    rem INDEX 01 99:99:99\n    INDEX 01");
    for (const QByteArray& variant : {crlf, lowerCase, moreRemarks}) {
        const auto other = parse(variant);
        ASSERT_TRUE(other.ok()) << other.error().message.toStdString();
        // Whole sheets can be compared because each variant is written under the same name, which
        // keeps the source and file URLs equal.
        EXPECT_EQ(*other, sheet);
    }
}

TEST_F(VeskCueSheetParserTest, pendingTrackAndSheetScopes)
{
    // A TITLE between a FILE line and the next TRACK is the sheet's; the
    // sheet's final PERFORMER fills tracks without their own; PREGAP and
    // INDEX before any TRACK are ignored (their times unread); SONGWRITER
    // without a track and words after the TRACK type are ignored.
    const auto result = parse(R"(PREGAP xx:yy
INDEX 01 not-a-time
SONGWRITER "Nobody"
FILE a.flac WAVE
TITLE "First title"
TRACK 7 AUDIO extra words
INDEX 1 00:02:10
PREGAP 00:00:05 00:01:00
FILE b.flac WAVE
TITLE "Second title"
PERFORMER "Late performer"
TRACK +3 audio
INDEX 05 00:00:01
INDEX 01 00:00:00
INDEX 05 00:00:01
INDEX 01
)");
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    // The TITLE after the second FILE belongs to the sheet again and replaces the first one,
    // although track 7 came before it.
    EXPECT_EQ(result->title, QStringLiteral("Second title"));
    EXPECT_EQ(result->performer, QStringLiteral("Late performer"));
    ASSERT_EQ(result->tracks.size(), 2);
    const VeskCueTrack& seven = result->tracks[0];
    EXPECT_EQ(seven.number, 7);
    EXPECT_EQ(seven.title, QStringLiteral("Track 7"));
    EXPECT_EQ(seven.performer, QStringLiteral("Late performer"));
    EXPECT_TRUE(seven.songwriter.isEmpty());
    // The PREGAP line carries two times and the last one counts: 00:01:00 is 75 frames.
    EXPECT_EQ(seven.pregapFrames, 75);
    // 00:02:10 is 2 * 75 + 10 = 160 frames.
    EXPECT_EQ(seven.indexes, (QList<VeskCueIndex>{{1, 160}}));
    const VeskCueTrack& three = result->tracks[1];
    // A plus sign before the number is accepted. Tracks keep the order of the sheet, so 3 follows
    // 7.
    EXPECT_EQ(three.number, 3);
    EXPECT_EQ(three.type, QStringLiteral("audio"));
    // Indexes stay in the order written, repeats included, and an INDEX line without a time adds
    // nothing.
    EXPECT_EQ(three.indexes, (QList<VeskCueIndex>{{5, 1}, {1, 0}, {5, 1}}));
}

TEST_F(VeskCueSheetParserTest, fieldsAreSeparatedBySpacesOrTabs)
{
    // A tab after a keyword or between fields counts as a space; FILE
    // standing alone is still no command.
    const auto result = parse("FILE a.flac WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "TRACK 02 AUDIO\nINDEX 01\t03:00:00\n"
                              "TRACK\t03\tAUDIO\nTITLE\tThree\t3\nPERFORMER\t\"Tabbed\"\nPREGAP\t00:00:05\n"
                              "INDEX\t01 \t05:00:00\nFILE\nFILE\tb.flac\tWAVE\nTRACK 04 AUDIO\n");
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    ASSERT_EQ(result->tracks.size(), 4);
    EXPECT_EQ(result->tracks[1].indexes, (QList<VeskCueIndex>{{1, 3 * 60 * 75}}));
    const VeskCueTrack& three = result->tracks[2];
    EXPECT_EQ(three.type, QStringLiteral("AUDIO"));
    // Only the tab after the keyword separates; the one inside the unquoted title is part of the
    // text.
    EXPECT_EQ(three.title, QStringLiteral("Three\t3"));
    EXPECT_EQ(three.performer, QStringLiteral("Tabbed"));
    EXPECT_EQ(three.pregapFrames, 5);
    EXPECT_EQ(three.indexes, (QList<VeskCueIndex>{{1, 5 * 60 * 75}}));
    EXPECT_EQ(three.fileURL, fileURL(QStringLiteral("sheets/a.flac")));
    // The tab-separated FILE line takes effect for the track after it, while the bare FILE before
    // it changed nothing.
    EXPECT_EQ(result->tracks[3].fileURL, fileURL(QStringLiteral("sheets/b.flac")));
}

TEST_F(VeskCueSheetParserTest, windowsPathsAreTriedWithFolderSeparators)
{
    // The parser looks for these files on disk, so they must exist before any sheet is parsed;
    // their content does not matter. On Linux a backslash is an ordinary character in a name, so
    // "odd\name.flac" and "odd/name.flac" are two different files.
    for (const char* name : {"sheets/Disc 1/01 - Intro.flac", "sheets/Rips/02.flac", "up.flac",
             "sheets/odd\\name.flac", "sheets/odd/name.flac"})
        write(QString::fromUtf8(name), "audio");
    struct Case {
        QByteArray line;
        QString expected; // relative to the scratch folder
    };
    // "C:\Rips\02.flac" loses its drive and leading separator and becomes Rips/02.flac under the
    // sheet's folder, where a file exists. "C:\Other\02.flac" finds no file that way, so the whole
    // value, drive and backslashes included, remains one file name.
    const Case cases[] = {
        {"FILE \"Disc 1\\01 - Intro.flac\" WAVE", QStringLiteral("sheets/Disc 1/01 - Intro.flac")},
        {"FILE \"C:\\Rips\\02.flac\" WAVE", QStringLiteral("sheets/Rips/02.flac")},
        {"FILE d:\\Rips\\02.flac WAVE", QStringLiteral("sheets/Rips/02.flac")},
        {"FILE \"\\Rips\\02.flac\" WAVE", QStringLiteral("sheets/Rips/02.flac")},
        {"FILE \"..\\up.flac\" WAVE", QStringLiteral("up.flac")},
        // A file named as written wins; with neither, the value stays as written.
        {"FILE \"odd\\name.flac\" WAVE", QStringLiteral("sheets/odd\\name.flac")},
        {"FILE \"Disc 2\\02.flac\" WAVE", QStringLiteral("sheets/Disc 2\\02.flac")},
        {"FILE \"C:\\Other\\02.flac\" WAVE", QStringLiteral("sheets/C:\\Other\\02.flac")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // A file URL is visible only on a track, so each FILE line needs a track after it.
        const auto result = parse(c.line + "\nTRACK 1 AUDIO\n");
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        ASSERT_EQ(result->tracks.size(), 1);
        EXPECT_EQ(result->tracks[0].fileURL, fileURL(c.expected));
    }
}

TEST_F(VeskCueSheetParserTest, fileValuesResolveFromTheSheetsFolder)
{
    // The name is 4091 letters plus ".flac", exactly 4096 bytes, the longest value accepted. No
    // such file is created, so resolving a value does not depend on the file being there.
    const QString longName = QString(4096 - 5, QLatin1Char('n')) + QStringLiteral(".flac");
    struct Case {
        QByteArray line;
        QString expected; // relative to the scratch folder
    };
    // An absolute path is taken as relative to the sheet's folder: "/abs/disc.flac" becomes
    // abs/disc.flac below it. In "./a//b/../disc.flac" the empty and dot steps vanish and ".."
    // removes b. FILE values are paths and not URLs, so "#1" and "%20" stay as they are.
    const Case cases[] = {
        {"FILE \"sub/disc.flac\" WAVE", QStringLiteral("sheets/sub/disc.flac")},
        {"FILE \"../disc.flac\" WAVE", QStringLiteral("disc.flac")},
        {"FILE \"/abs/disc.flac\" WAVE", QStringLiteral("sheets/abs/disc.flac")},
        {"FILE \"./a//b/../disc.flac\" WAVE", QStringLiteral("sheets/a/disc.flac")},
        // An unquoted name loses its type word but keeps inner spaces.
        {"FILE disc.flac WAVE", QStringLiteral("sheets/disc.flac")},
        {"FILE my disc.flac  WAVE", QStringLiteral("sheets/my disc.flac")},
        {"FILE disc.flac", QStringLiteral("sheets/disc.flac")},
        {"FILE \"say \"hi\".flac\" WAVE", QStringLiteral("sheets/say \"hi\".flac")},
        {"FILE \"caf\xC3\xA9 #1 %20.flac\" WAVE", QStringLiteral("sheets/caf\u00E9 #1 %20.flac")},
        {"FILE \"" + longName.toUtf8() + "\" WAVE", QStringLiteral("sheets/") + longName},
    };
    for (const Case& c : cases) {
        // Cut short because one case carries a name of 4096 characters.
        SCOPED_TRACE(c.line.toStdString().substr(0, 60));
        const auto result = parse(c.line + "\nTRACK 1 AUDIO\n");
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        ASSERT_EQ(result->tracks.size(), 1);
        EXPECT_EQ(result->tracks[0].fileURL, fileURL(c.expected));
    }

    // A chain of ".." stops at the root.
    const auto climbing = parse("FILE \"" + repeated("../", 300) + "etc/disc.flac\" WAVE\nTRACK 1 AUDIO\n");
    ASSERT_TRUE(climbing.ok());
    // The 300 steps are more than the folder's depth; the surplus has no effect and the rest of
    // the path hangs from the root.
    EXPECT_EQ(climbing->tracks[0].fileURL, QUrl::fromLocalFile(QStringLiteral("/etc/disc.flac")));
}

TEST_F(VeskCueSheetParserTest, refusedLinesNameTheirFault)
{
    struct Case {
        QByteArray sheet;
        Kind kind;
        const char* message;
    };
    // These prefixes are valid by themselves, so each case fails only for the line added to them.
    const QByteArray file = "FILE a.flac WAVE\n";
    const QByteArray track = file + "TRACK 01 AUDIO\n";
    // 4097 bytes, one more than the longest path accepted in the test above.
    const QByteArray longPath = QByteArray(4096, 'x') + "y";
    // A bad TRACK line is quoted whole, without its outer spaces, while INDEX and PREGAP faults
    // quote only the bad field. Seconds must be below 60 and frames below 75. An INDEX number is
    // checked even before any TRACK, so "INDEX x" fails there although the time on such a line
    // goes unread. The NUL case passes its length, 21, because a plain literal would end at the
    // NUL. A null message means that only the kind is compared.
    const Case cases[] = {
        {"TRACK 03 AUDIO\nFILE a.flac WAVE\n", Kind::missingFile, "Track 3 has no FILE declaration."},
        {file + "TRACK 0 AUDIO\n", Kind::invalidTime, "Invalid CUE time: TRACK 0 AUDIO"},
        {file + "  TRACK 100001 AUDIO  \n", Kind::invalidTime, "Invalid CUE time: TRACK 100001 AUDIO"},
        {file + "TRACK 1a AUDIO\n", Kind::invalidTime, "Invalid CUE time: TRACK 1a AUDIO"},
        {file + "TRACK 01\n", Kind::invalidTime, "Invalid CUE time: TRACK 01"},
        {file + "TRACK 99999999999999999999999 AUDIO\n", Kind::invalidTime,
            "Invalid CUE time: TRACK 99999999999999999999999 AUDIO"},
        {track + "INDEX 01 00:60:00\n", Kind::invalidTime, "Invalid CUE time: 00:60:00"},
        {track + "INDEX 01 00:00:75\n", Kind::invalidTime, "Invalid CUE time: 00:00:75"},
        {track + "INDEX 01 00:02\n", Kind::invalidTime, "Invalid CUE time: 00:02"},
        {track + "INDEX 01 00:00:00:00\n", Kind::invalidTime, "Invalid CUE time: 00:00:00:00"},
        {track + "INDEX 01 00::00\n", Kind::invalidTime, "Invalid CUE time: 00::00"},
        {track + "INDEX 01 -1:00:00\n", Kind::invalidTime, "Invalid CUE time: -1:00:00"},
        {track + "INDEX 01 1000001:00:00\n", Kind::invalidTime, "Invalid CUE time: 1000001:00:00"},
        {track + "INDEX 01 0x1:00:00\n", Kind::invalidTime, "Invalid CUE time: 0x1:00:00"},
        {track + "INDEX 100 00:00:00\n", Kind::invalidTime, "Invalid CUE time: 100"},
        {"INDEX x 00:00:00\n", Kind::invalidTime, "Invalid CUE time: x"},
        {track + "PREGAP 00:02:99\n", Kind::invalidTime, "Invalid CUE time: 00:02:99"},
        {"FILE \"\" WAVE\n", Kind::invalidFilePath, "Invalid CUE FILE path: "},
        {"FILE \"" + longPath + "\" WAVE\n", Kind::invalidFilePath, nullptr},
        {"FILE \"" + QByteArray(10'000, 'x') + "\" WAVE\n", Kind::invalidFilePath, nullptr},
        // The limit counts UTF-8 bytes: 2049 letters of two bytes each.
        {"FILE \"" + repeated("\xC3\xA9", 2049) + "\" WAVE\n", Kind::invalidFilePath, nullptr},
        {QByteArray("FILE \"a\0b.flac\" WAVE\n", 21), Kind::invalidFilePath, nullptr},
        {track + "TRACK 2 AUDIO\nFILE b.flac WAVE\nTRACK 01 AUDIO\n", Kind::duplicateTrackNumber,
            "The CUE sheet contains duplicate TRACK numbers."},
        // A line fault anywhere wins over duplicate numbers, found only at the end.
        {track + "TRACK 01 AUDIO\nINDEX 01 00:00:99\n", Kind::invalidTime, "Invalid CUE time: 00:00:99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet.left(80).toStdString());
        const auto result = parse(c.sheet);
        // Has to be an ASSERT: a sheet that parsed has no error for the lines below to read.
        ASSERT_EQ(kind(result), c.kind);
        if (c.message) {
            EXPECT_EQ(result.error().message, QString::fromUtf8(c.message));
        }
        // The error names the sheet being parsed, not the audio file in the faulty line.
        EXPECT_EQ(result.error().path, path(QStringLiteral("sheets/album.cue")));
    }
}

TEST_F(VeskCueSheetParserTest, textsAreCutToTheirLimits)
{
    // 4096 characters: an "e" with a combining accent counts once.
    const QByteArray accented = repeated("e\xCC\x81", 5000);
    // Eight letters over the limit of 32 for a track type, which is far shorter than the one for
    // texts.
    const QByteArray type = QByteArray(40, 'T');
    const auto result = parse("CATALOG " + accented + "\nFILE a.flac WAVE\nTRACK 1 " + type + "\nTITLE \"" + accented
        + "\"\nPERFORMER " + QByteArray(5000, 'p') + "\n");
    ASSERT_TRUE(result.ok());
    // Each counted character is two UTF-16 units here, so the result is 8192 units long. Counting
    // units would keep only 2048 letters, and a careless cut could part a letter from its accent.
    // Text over the limit is shortened and the sheet still parses.
    EXPECT_EQ(result->catalog, QString::fromUtf8(repeated("e\xCC\x81", 4096)));
    EXPECT_EQ(result->tracks[0].title, result->catalog);
    EXPECT_EQ(result->tracks[0].performer, QString(4096, QLatin1Char('p')));
    EXPECT_EQ(result->tracks[0].type, QString(32, QLatin1Char('T')));
}

TEST_F(VeskCueSheetParserTest, countLimits)
{
    const QByteArray file = "FILE a.flac WAVE\nTRACK 1 AUDIO\n";
    // The limit of 100 is on INDEX lines in a track and not on different numbers, since the same
    // number is repeated here.
    const auto hundredIndexes = parse(file + repeated("INDEX 01 00:00:00\n", 100));
    ASSERT_TRUE(hundredIndexes.ok());
    EXPECT_EQ(hundredIndexes->tracks[0].indexes.size(), 100);
    EXPECT_TRUE(isTooLarge(parse(file + repeated("INDEX 01 00:00:00\n", 101))));

    // 500000 line pieces are read; a CR LF pair counts as two.
    const QByteArray piecesAtLimit = file + repeated("\n", 500'000 - 3);
    // The prefix has 2 newlines and 499997 follow, so 499999 breaks make 500000 pieces, counting
    // the empty one after the last newline. One more newline passes the limit.
    ASSERT_TRUE(parse(piecesAtLimit).ok());
    EXPECT_TRUE(isTooLarge(parse(piecesAtLimit + "\n")));
    // The 250000 pairs alone add 500000 breaks, although an editor would show only half as many
    // lines.
    EXPECT_TRUE(isTooLarge(parse(file + repeated("\r\n", 250'000))));

    QByteArray tracks = "FILE a.flac WAVE\n";
    for (int number = 1; number <= 100'000; ++number)
        tracks += "TRACK " + QByteArray::number(number) + " A\n";
    // Holds the highest track number and the largest track count at once, both 100000, and must
    // still parse.
    const auto allTracks = parse(tracks);
    ASSERT_TRUE(allTracks.ok());
    EXPECT_EQ(allTracks->tracks.size(), 100'000);
    EXPECT_EQ(allTracks->tracks.last().title, QStringLiteral("Track 100000"));
    // The 100001st track is refused before its repeated number is seen.
    EXPECT_TRUE(isTooLarge(parse(tracks + "TRACK 1 A\n")));
}

TEST_F(VeskCueSheetParserTest, unreadableFilesAreRefused)
{
    write(QStringLiteral("empty.cue"), {});
    write(QStringLiteral("target.cue"), "FILE a.flac WAVE\nTRACK 1 AUDIO\n");
    // The link's target is relative, so it resolves inside the scratch folder. The sheet it points
    // to is valid, which leaves the link itself as the only reason for refusal.
    ASSERT_EQ(::symlink("target.cue", QFile::encodeName(path(QStringLiteral("link.cue"))).constData()), 0);
    QDir(folder).mkdir(QStringLiteral("folder.cue"));
    // Sparse files: their size is refused before anything is read.
    for (const auto& [name, size] : {std::pair{"over.cue", VeskCueSheetParser::kMaximumSheetBytes + 1},
             std::pair{"huge.cue", qint64(100) << 20}}) {
        QFile file(path(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing the file sets its size without writing content, so even the 100 MB one is cheap
        // to make.
        ASSERT_TRUE(file.resize(size));
    }
    // The six names fail for different reasons, yet all must give the same file error code, so a
    // caller cannot tell them apart by code.
    for (const char* name : {"missing.cue", "empty.cue", "link.cue", "folder.cue", "over.cue", "huge.cue"}) {
        SCOPED_TRACE(name);
        const auto result = VeskCueSheetParser::parse(fileURL(QString::fromLatin1(name)));
        ASSERT_TRUE(isTooLarge(result));
        // Only the start of the message is compared. It quotes the file's name without its folder,
        // in typographic quotes.
        EXPECT_TRUE(result.error().message.startsWith(
            QStringLiteral("The CUE sheet \u201C%1\u201D couldn\u2019t be read").arg(QString::fromLatin1(name))));
    }
    // A URL that is not a local file ends in the same error.
    EXPECT_TRUE(isTooLarge(VeskCueSheetParser::parse(QUrl(QStringLiteral("https://example.invalid/a.cue")))));

    // A sheet of exactly 16 MB is read.
    QByteArray atLimit = "FILE a.flac WAVE\nTRACK 1 AUDIO\nREM ";
    // Fills up a REM line so that the total is exactly the limit. The remark is ignored, which
    // leaves one FILE and one TRACK to parse.
    atLimit += QByteArray(VeskCueSheetParser::kMaximumSheetBytes - atLimit.size(), 'r');
    const auto large = parse(atLimit);
    ASSERT_TRUE(large.ok());
    EXPECT_EQ(large->tracks.size(), 1);
}

TEST_F(VeskCueSheetParserTest, decodesUtf8Latin1AndByteOrderMark)
{
    const QByteArray utf8 = "TITLE \"Caf\xC3\xA9 Mus\xC3\xADque\"\nFILE \"\xC3\xA9t\xC3\xA9.flac\" WAVE\nTRACK 1 AUDIO\n"
                            "PERFORMER \"Bj\xC3\xB6rk\"\n";
    // Every character in the sheet exists in Latin 1, so the conversion loses nothing and the
    // parsed results can be equal.
    QByteArray latin1 = QString::fromUtf8(utf8).toLatin1();
    const auto expected = parse(utf8);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(expected->title, QStringLiteral("Caf\u00E9 Mus\u00EDque"));
    EXPECT_EQ(expected->tracks[0].performer, QStringLiteral("Bj\u00F6rk"));
    EXPECT_EQ(expected->tracks[0].fileURL, fileURL(QStringLiteral("sheets/\u00E9t\u00E9.flac")));
    // Windows tools write UTF-16 with its byte-order mark.
    QStringEncoder littleEndian(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder bigEndian(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16LittleEndian = littleEndian.encode(QString::fromUtf8(utf8));
    const QByteArray utf16BigEndian = bigEndian.encode(QString::fromUtf8(utf8));
    // The third variant has a UTF-8 mark before Latin 1 bytes: the mark is dropped, but it does
    // not force UTF-8 on text that is not valid in it.
    for (const QByteArray& variant :
        {latin1, "\xEF\xBB\xBF" + utf8, "\xEF\xBB\xBF" + latin1, utf16LittleEndian, utf16BigEndian}) {
        const auto other = parse(variant);
        ASSERT_TRUE(other.ok());
        EXPECT_EQ(*other, *expected);
    }

    // Bytes that are not UTF-8 (a truncated sequence, an overlong form, an
    // encoded surrogate) are read as Latin 1, never dropped or replaced.
    for (const QByteArray& bad : {QByteArray("\xC3"), QByteArray("\xC0\xAF"), QByteArray("\xED\xA0\x80")}) {
        const auto result = parse("TITLE " + bad + "\n");
        ASSERT_TRUE(result.ok());
        // Each byte becomes one character, so 0xC3 alone reads as U+00C3 and the three-byte case
        // as three characters.
        EXPECT_EQ(result->title, QString::fromLatin1(bad));
    }
}

TEST_F(VeskCueSheetParserTest, cancelledTaskStopsTheParse)
{
    std::stop_source source;
    source.request_stop();
    // The parse call takes no token, so the stop request can reach the parser only through this
    // scope. It needs a name: an unnamed temporary would be destroyed before the parse begins.
    const VeskTaskContext::Scope scope(source.get_token());
    const auto result = parse(kTwoFileSheet);
    ASSERT_FALSE(result.ok());
    // The same sheet parses in the first test, so the failure here comes from the stop request.
    EXPECT_TRUE(result.error().isCancelled());
}

TEST_F(VeskCueSheetParserTest, gapAtTheEndOfThePreviousFile)
{
    // Each track's gap (INDEX 00) ends the previous file; the track itself
    // starts at INDEX 01 of the file named after it.
    const auto result = parse(R"(FILE "Track01.wav" WAVE
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Two"
    INDEX 00 04:32:10
FILE "Track02.wav" WAVE
    INDEX 01 00:00:00
    INDEX 02 00:10:00
  TRACK 03 AUDIO
    INDEX 01 01:00:00
FILE "Track03.wav" WAVE
    INDEX 01 00:00:00
)");
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    ASSERT_EQ(result->tracks.size(), 3);
    EXPECT_EQ(result->tracks[0].fileURL, fileURL(QStringLiteral("sheets/Track01.wav")));
    // Track 2 had only INDEX 00 when the second FILE line came, so it moves to the new file and
    // keeps the title it was given before.
    EXPECT_EQ(result->tracks[1].fileURL, fileURL(QStringLiteral("sheets/Track02.wav")));
    EXPECT_EQ(result->tracks[1].title, QStringLiteral("Two"));
    // 04:32:10 is 18000 + 2400 + 10 = 20410 frames and counts within Track01.wav, while indexes 1
    // and 2 count within Track02.wav. The frames of one track therefore need not rise from index
    // to index.
    EXPECT_EQ(result->tracks[1].indexes, (QList<VeskCueIndex>{{0, 4 * 4500 + 32 * 75 + 10}, {1, 0}, {2, 750}}));
    // A track that already starts in its file stays there.
    EXPECT_EQ(result->tracks[2].fileURL, fileURL(QStringLiteral("sheets/Track02.wav")));
    // INDEX 01 at 01:00:00, 4500 frames, had already fixed track 3 in Track02.wav. The INDEX 01
    // after the third FILE line is still added to its list but does not move the track.
    EXPECT_EQ(result->tracks[2].indexes, (QList<VeskCueIndex>{{1, 4500}, {1, 0}}));
}
