/*
 * Compares the track start times of the CUE parser with those printed by an external tool. Each
 * sheet is written to a scratch folder, parsed once, and given to the tool in both gap modes. The
 * helpers turn the parsed tracks into the tool's text form, so the two lists can be compared
 * string by string. The tool must be installed for the test to pass.
 */
#include "playlistformats/VeskCueSheetParser.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace vesk;

// The parser's track start times against those of `cuebreakpoints` (Debian
// cuetools), an independent CUE reader, on the same sheets. The tool prints
// one split point a line, "m:ss.ff" in CUE frames, leaving out points at
// 0:00.00: with --append-gaps each track's INDEX 01, with --prepend-gaps its
// INDEX 00 where it has one.

namespace {

// The first index with the number wins, as a track may hold the same number more than once.
std::optional<qint64> indexFrames(const VeskCueTrack& track, int number)
{
    for (const VeskCueIndex& index : track.indexes) {
        if (index.number == number)
            return index.frames;
    }
    return std::nullopt;
}

// 04:58:20 is 298 * 75 + 20 = 22370 frames, which divides back into 298 seconds and 20 frames and
// prints as "4:58.20". Minutes are neither padded nor carried into hours, so 123:45:67 prints as
// "123:45.67".
QString breakpointText(qint64 frames)
{
    const qint64 seconds = frames / VeskCueIndex::kFramesPerSecond;
    return QStringLiteral("%1:%2.%3")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % VeskCueIndex::kFramesPerSecond, 2, 10, QLatin1Char('0'));
}

QStringList parserBreakpoints(const VeskCueSheet& sheet, bool prependGaps)
{
    QStringList points;
    for (const VeskCueTrack& track : sheet.tracks) {
        std::optional<qint64> frames = prependGaps ? indexFrames(track, 0) : std::nullopt;
        // INDEX 01 stands in only when INDEX 00 is absent. An INDEX 00 at zero, as in track 3 of
        // "several files.cue", is found and then left out below, as the tool does.
        if (!frames)
            frames = indexFrames(track, 1);
        if (frames && *frames != 0)
            points << breakpointText(*frames);
    }
    return points;
}

struct Sheet {
    const char* name;
    QByteArray bytes;
};

// In "gaps in previous file.cue" every INDEX 01 is zero, so --append-gaps gives no points, while
// --prepend-gaps gives 4:32.10 and 3:00.00. In the Latin 1 sheet the literal is split after \xDF
// because the following e is a hex digit.
const Sheet kSheets[] = {
    {"one file.cue", R"(REM GENRE Rock
PERFORMER "Band"
TITLE "Album"
FILE "album.flac" WAVE
  TRACK 01 AUDIO
    TITLE "One"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Two"
    INDEX 00 04:58:20
    INDEX 01 05:00:00
  TRACK 03 AUDIO
    PREGAP 00:01:00
    INDEX 01 09:12:74
  TRACK 04 AUDIO
    INDEX 01 123:45:67
)"},
    {"several files.cue", R"(FILE "01.flac" WAVE
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 03:15:10
FILE "02.flac" WAVE
  TRACK 03 AUDIO
    INDEX 00 00:00:00
    INDEX 01 00:01:50
  TRACK 04 AUDIO
    INDEX 00 02:30:00
    INDEX 01 02:31:10
)"},
    {"gaps in previous file.cue", R"(FILE "Track01.wav" WAVE
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 00 04:32:10
FILE "Track02.wav" WAVE
    INDEX 01 00:00:00
  TRACK 03 AUDIO
    INDEX 00 03:00:00
FILE "Track03.wav" WAVE
    INDEX 01 00:00:00
)"},
    {"CD1/disc.cue", R"(REM DISCNUMBER 1
REM TOTALDISCS 2
FILE "disc1.flac" WAVE
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 06:01:02
)"},
    {"CD2/disc.cue", R"(REM DISCNUMBER 2
REM TOTALDISCS 2
FILE "disc2.flac" WAVE
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 07:07:07
  TRACK 03 AUDIO
    INDEX 01 14:00:00
)"},
    {"latin1.cue", "TITLE \"Caf\xE9\"\nFILE \"\xE9t\xE9.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Gr\xFC\xDF""e\"\n"
                   "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n"},
    {"bom crlf.cue", "\xEF\xBB\xBFPERFORMER \"K\xC3\xBCnstler\"\r\nFILE \"n\xC3\xA4me.flac\" WAVE\r\n"
                     "TRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\nTRACK 02 AUDIO\r\nINDEX 00 01:00:00\r\n"
                     "INDEX 01 01:02:03\r\n"},
};

} // namespace

TEST(VeskCueSheetBreakpoints, trackStartsMatchCuebreakpoints)
{
    const QString folder = test::makeScratchFolder(QStringLiteral("cuebreakpoints"));
    for (const Sheet& sheet : kSheets) {
        SCOPED_TRACE(sheet.name);
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(sheet.name);
        // Two sheets are named with a subfolder, which must exist before the file can be opened.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(sheet.bytes), sheet.bytes.size());
        // Closing flushes the buffered bytes; the parser and the tool open the file by its path
        // while this object is still alive.
        file.close();

        const auto parsed = VeskCueSheetParser::parse(QUrl::fromLocalFile(path));
        ASSERT_TRUE(parsed.ok()) << parsed.error().message.toStdString();
        ASSERT_FALSE(parsed->tracks.isEmpty());
        for (const bool prependGaps : {false, true}) {
            const QString output = folder + QStringLiteral("/breakpoints.txt");
            const QString mode = prependGaps ? QStringLiteral("--prepend-gaps") : QStringLiteral("--append-gaps");
            ASSERT_EQ(test::runTool(QStringLiteral("cuebreakpoints"), {mode, path}, output), 0)
                << "cuebreakpoints (Debian package cuetools, scripts/install-deps) must be installed";
            QFile printed(output);
            ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
            // Dropping empty parts removes the piece after the last newline. It also makes empty
            // output an empty list, which equals the parser's list when a sheet has no points.
            const QStringList expected = QString::fromLatin1(printed.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            EXPECT_EQ(parserBreakpoints(*parsed, prependGaps), expected) << mode.toStdString();
        }
    }
}
