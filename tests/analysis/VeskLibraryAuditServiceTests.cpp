/*
 * Runs the library audit over small sets of track records and compares the returned report exactly
 * with the expected missing, failed and duplicate paths. Paths under /nowhere are expected not to
 * exist, so counting, ordering and cancellation can be checked without decoding audio. Where
 * content matters, the fixtures are made in a scratch folder with ffmpeg, which must therefore be
 * installed; the digest check also needs Python. A report is finally written as JSON and read
 * back.
 */
#include "support/TestFiles.h"

#include "analysis/VeskLibraryAuditService.h"

#include "support/FfmpegTool.h"
#include "support/TestSupport.h"
#include "support/WavFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// The path doubles as the id, so two records for one path share both.
LibraryTrackRecord record(const QString& path, const QString& title = QStringLiteral("t"))
{
    LibraryTrackRecord track;
    track.id = path;
    track.path = path;
    track.title = title;
    return track;
}

QList<LibraryTrackRecord> records(const QStringList& paths)
{
    QList<LibraryTrackRecord> list;
    for (const QString& path : paths)
        list.append(record(path));
    return list;
}

// QFile::copy does not overwrite, so this returns false if `to` already exists.
bool copyFile(const QString& from, const QString& to)
{
    return QFile::copy(from, to);
}

} // namespace

TEST(VeskLibraryAuditServiceTest, EmptyAndCancelledAuditsReportNothing)
{
    VeskLibraryAuditService service;
    int calls = 0;
    // One counter serves both audits, so the check at the end covers the empty list and the audit
    // cancelled in advance.
    const auto progress = [&](std::int64_t, std::int64_t, const QString&) { ++calls; };
    const VeskLibraryAuditReport empty = service.audit({}, progress);
    EXPECT_TRUE(empty.missingPaths.isEmpty() && empty.failedPaths.isEmpty() && empty.duplicateGroups.isEmpty());
    EXPECT_EQ(empty.scannedCount, 0);

    std::stop_source stop;
    // Stopped before the call: the path does not exist, yet it must not be listed as missing,
    // because no record was looked at.
    stop.request_stop();
    const VeskLibraryAuditReport cancelled = service.audit(records({QStringLiteral("/nowhere/a.flac")}), progress,
        stop.get_token());
    EXPECT_EQ(cancelled.scannedCount, 0);
    EXPECT_TRUE(cancelled.missingPaths.isEmpty());
    EXPECT_EQ(calls, 0);
}

// Missing, failed and duplicate files, each path once in the report.
TEST(VeskLibraryAuditServiceTest, SortsFilesIntoMissingFailedAndDuplicates)
{
    const QString folder = makeScratchFolder(QStringLiteral("audit"));
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    const QString sine = QStringLiteral("sine=frequency=500:duration=0.5:sample_rate=44100");
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine, at("b.flac")}));
    ASSERT_TRUE(copyFile(at("b.flac"), at("a.flac")));
    // The same samples in another container under another title must still join the group of
    // b.flac, so neither file bytes nor tags can decide what a duplicate is.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), at("b.flac"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
        QStringLiteral("-metadata"), QStringLiteral("title=other"), at("c.wav")}));
    // Resampling changes the rate and the samples, so d.flac stays out of the group.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), at("b.flac"), QStringLiteral("-ar"), QStringLiteral("48000"), at("d.flac")}));
    // Two identical files without a single frame: they count as failed and must not pair up as
    // duplicates of each other.
    ASSERT_TRUE(writeFloatWav(at("empty1.wav"), 1, 44'100, {}));
    ASSERT_TRUE(writeFloatWav(at("empty2.wav"), 1, 44'100, {}));
    writeWholeFile(at("text.mp3"), "plain text, not audio");
    ASSERT_TRUE(QDir().mkdir(at("folder.flac")));
    // A plain open of a FIFO for reading blocks until a writer appears, and none does here, so an
    // audit that opened it that way would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo.flac")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(at("a.flac"), at("link.flac")));

    // Thirteen paths, eleven files to scan: the spellings with /x/../ and /./ reduce to a.flac and
    // b.flac. The folder x is not created, so the reduction has to work on the text. The link
    // keeps its own path and is scanned separately from its target.
    const QStringList paths = {at("b.flac"), at("a.flac"), at("c.wav"), at("d.flac"), at("empty1.wav"),
        at("empty2.wav"), at("text.mp3"), at("folder.flac"), at("fifo.flac"), at("missing.flac"),
        folder + QStringLiteral("/x/../a.flac"), folder + QStringLiteral("/./b.flac"), at("link.flac")};
    std::vector<std::int64_t> totals;
    VeskLibraryAuditService service;
    const VeskLibraryAuditReport report = service.audit(records(paths),
        [&](std::int64_t, std::int64_t total, const QString&) { totals.push_back(total); });

    EXPECT_EQ(report.scannedCount, 11);
    // Eleven calls, each with the total 11: the total counts distinct paths and is settled before
    // the first report.
    EXPECT_EQ(totals, std::vector<std::int64_t>(11, 11));
    // A directory counts as missing. The lists are in path order, not input order: fifo.flac comes
    // before text.mp3 although it was passed after it.
    EXPECT_EQ(report.missingPaths, (QStringList{at("folder.flac"), at("missing.flac")}));
    EXPECT_EQ(report.failedPaths, (QStringList{at("empty1.wav"), at("empty2.wav"), at("fifo.flac"), at("text.mp3")}));
    ASSERT_EQ(report.duplicateGroups.size(), 1);
    EXPECT_EQ(report.duplicateGroups[0], (QStringList{at("a.flac"), at("b.flac"), at("c.wav"), at("link.flac")}));
}

TEST(VeskLibraryAuditServiceTest, CancellationKeepsTheCompletedRecords)
{
    QStringList paths;
    // Zero padding makes text order equal number order, so the first ten are 000 to 009 whether
    // records are taken as given or by path.
    for (int i = 0; i < 100; ++i)
        paths.append(QStringLiteral("/nowhere/%1.flac").arg(i, 3, 10, QLatin1Char('0')));
    std::stop_source stop;
    VeskLibraryAuditService service;
    const VeskLibraryAuditReport report = service.audit(records(paths),
        [&](std::int64_t completed, std::int64_t, const QString&) {
            if (completed == 10)
                stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(report.scannedCount, 10);
    EXPECT_EQ(report.missingPaths, paths.mid(0, 10));
}

TEST(VeskLibraryAuditServiceTest, OnlyTheFirst250000RecordsAreConsidered)
{
    QList<LibraryTrackRecord> list;
    list.reserve(250'001);
    // Paths repeat from index 200000 on, where /nowhere/0 comes again, so the list names 200000
    // distinct paths and the total counts those.
    for (int i = 0; i < 250'001; ++i)
        list.append(record(QStringLiteral("/nowhere/%1").arg(i % 200'000)));
    std::int64_t total = 0;
    VeskLibraryAuditService service;
    const VeskLibraryAuditReport report = service.audit(list,
        [&](std::int64_t, std::int64_t t, const QString&) { total = t; });
    EXPECT_EQ(total, 200'000);
    EXPECT_EQ(report.scannedCount, 200'000);
}

// The digest of a FLAC equals one made independently: ffmpeg's float
// decoding, hashed by Python after the rate and channel header in chunks of
// 16384 frames, channel after channel.
TEST(VeskLibraryAuditServiceTest, DigestMatchesAnIndependentOne)
{
    const QString folder = makeScratchFolder(QStringLiteral("audit-digest"));
    const QString flac = folder + QStringLiteral("/t.flac");
    // 1.3 s at 48000 Hz is 62400 frames: three chunks of 16384 and a short one of 13248. The
    // channels differ in pitch and level, so swapping them would change the digest.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("aevalsrc=sin(2*PI*440*t)|0.5*sin(2*PI*660*t):d=1.3:s=48000"), QStringLiteral("-sample_fmt"),
        QStringLiteral("s32"), flac}));
    const QString raw = folder + QStringLiteral("/t.f32");
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), flac, QStringLiteral("-f"), QStringLiteral("f32le"), raw}));
    // The raw file is interleaved, so channel c of frame f starts at byte (f * 2 + c) * 4: byte 28
    // for frame 3, channel 1. The digest is written without a newline so that it can be compared
    // as it stands.
    const auto expected = runPython(QStringLiteral(R"(
import hashlib, struct, sys
data = open(sys.argv[1], 'rb').read()
channels, rate = 2, 48000.0
frames = len(data) // (4 * channels)
h = hashlib.sha256(struct.pack('<d', rate) + struct.pack('<I', channels))
for start in range(0, frames, 16384):
    end = min(frames, start + 16384)
    for c in range(channels):
        h.update(b''.join(data[(f * channels + c) * 4:(f * channels + c) * 4 + 4] for f in range(start, end)))
sys.stdout.write(h.hexdigest())
)"), {raw});
    ASSERT_TRUE(expected.has_value());
    const auto digest = VeskLibraryAuditService::decodedPCMDigest(flac);
    ASSERT_TRUE(digest.ok()) << digest.error().message.toStdString();
    EXPECT_EQ(digest->toLatin1(), *expected);
}

TEST(VeskLibraryAuditServiceTest, ReportJsonKeepsKeyAndCodePointOrder)
{
    // U+FFFD sorts before U+1F3B5 by code point, after it in UTF-16 units;
    // "é" composed and decomposed are one name.
    const QString high = QStringLiteral("/nowhere/\U0001F3B5.flac");
    const QString bmp = QStringLiteral("/nowhere/\uFFFD.flac");
    const QString plain = QStringLiteral("/nowhere/z.flac");
    VeskLibraryAuditService service;
    const VeskLibraryAuditReport report = service.audit(records({high, plain, bmp}), {});
    // U+1F3B5 is stored as a surrogate pair starting with 0xD83C, which is below 0xFFFD, so
    // comparing UTF-16 units would put `high` before `bmp`.
    EXPECT_EQ(report.missingPaths, (QStringList{plain, bmp, high}));
    // False in both directions means that the order treats the two spellings as equal.
    EXPECT_FALSE(VeskLibraryAuditService::pathLess(QStringLiteral("/e\u0301"), QStringLiteral("/\u00E9")));
    EXPECT_FALSE(VeskLibraryAuditService::pathLess(QStringLiteral("/\u00E9"), QStringLiteral("/e\u0301")));

    const QString destination = makeScratchFolder(QStringLiteral("audit-json")) + QStringLiteral("/Vesk-Library-Audit.json");
    ASSERT_TRUE(service.writeReport(report, destination).ok());
    const QByteArray json = readWholeFile(destination);
    const QList<qsizetype> positions = {json.indexOf("\"createdAt\""), json.indexOf("\"duplicateGroups\""),
        json.indexOf("\"failedPaths\""), json.indexOf("\"missingPaths\""), json.indexOf("\"scannedCount\"")};
    // indexOf gives -1 for an absent key. With the first position at 0 or more and the others
    // ascending, no key can be absent.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()) && positions.front() >= 0) << json.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\"createdAt\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\""))
                    .match(QString::fromUtf8(json)).hasMatch());
    const auto back = VeskLibraryAuditReport::fromJson(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, report);
}
