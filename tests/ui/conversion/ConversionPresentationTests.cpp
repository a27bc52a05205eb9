/*
 * Checks the wording and the rules behind the conversion and export windows by calling their
 * functions directly, with no widget, event loop or audio file. Each test fills a preflight,
 * result list, preview or report by hand and compares the finished text. Most texts are compared
 * in full, so a new wording, separator or limit must be changed here as well. The paths are made
 * up, and the source list is checked on their text alone.
 */
#include "ui/conversion/AudioConversionPresentation.h"
#include "ui/conversion/AudioConversionSources.h"
#include "ui/conversion/CollectionExportPresentation.h"

#include "support/QtTestPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace vesk {
namespace {

namespace Audio = AudioConversionPresentation;
namespace Export = CollectionExportPresentation;

// File URLs are the form in which the source list takes a new choice.
QList<QUrl> urls(const QStringList& paths)
{
    QList<QUrl> list;
    for (const QString& path : paths)
        list.append(QUrl::fromLocalFile(path));
    return list;
}

TEST(AudioConversionPresentation, CountsFormatsAndPickers)
{
    EXPECT_EQ(Audio::fileCountText(0), "0 files");
    EXPECT_EQ(Audio::fileCountText(1), "1 file");
    EXPECT_EQ(Audio::fileCountText(2), "2 files");

    QStringList titles;
    // Walking the kinds in order also fixes their number and order: the first is WAV and the fifth
    // FLAC, which the view tests select by index.
    for (const auto kind : AudioConversionFormat::kAllKinds)
        titles.append(Audio::formatTitle(kind));
    EXPECT_EQ(titles, QStringList({"WAV \u2014 PCM", "AIFF \u2014 PCM", "CAF \u2014 PCM", "M4A \u2014 Apple Lossless",
                          "FLAC \u2014 Lossless", "M4A \u2014 AAC"}));
    for (const auto kind : AudioConversionFormat::kAllKinds)
        EXPECT_EQ(Audio::usesBitrate(kind), kind == AudioConversionFormat::Kind::aac);
    EXPECT_EQ(Audio::bitDepthChoices(), QList<int>({16, 24, 32}));
    EXPECT_EQ(Audio::bitrateChoices(), QList<int>({128, 192, 256, 320}));
    EXPECT_EQ(Audio::bitDepthTitle(24), "24-bit");
    EXPECT_EQ(Audio::bitrateTitle(320), "320 kbps");
}

TEST(AudioConversionPresentation, PreflightLines)
{
    AudioConversionPreflight p;
    p.totalSources = 5;
    p.readySources = 3;
    p.invalidSources = 2;
    p.existingDestinationCount = 1;
    p.plannedRenameCount = 1;
    // A negative size is shown as 0 bytes.
    p.sourceBytes = -7;
    EXPECT_EQ(Audio::preflightHeadline(p),
        "Ready: 3/5 \u00b7 Invalid: 2 \u00b7 Existing names: 1 \u00b7 Planned renames: 1");
    // The expected size is formatted with the same default locale, so the comparison does not hang
    // on the machine's regional settings.
    EXPECT_EQ(Audio::inputDataLine(p), "Input data: " + QLocale().formattedDataSize(0, 2, QLocale::DataSizeSIFormat));
    p.sourceBytes = 1'500'000;
    EXPECT_EQ(Audio::inputDataLine(p), "Input data: " + QLocale().formattedDataSize(1'500'000, 2, QLocale::DataSizeSIFormat));
    EXPECT_TRUE(Audio::inputDataLine(p).contains("MB")); // decimal units

    // With no conflicts and no example names there is no line at all, rather than an empty one.
    EXPECT_FALSE(Audio::conflictLine(p));
    EXPECT_FALSE(Audio::plannedLine(p));
    p.sourceDestinationConflictCount = 1;
    EXPECT_EQ(Audio::conflictLine(p),
        "1 source file(s) would resolve to themselves. Choose another destination or format.");
    p.destinationExamples = {"a.m4a", "b 2.m4a"};
    EXPECT_EQ(Audio::plannedLine(p), "Planned: a.m4a \u00b7 b 2.m4a");

    struct OverwriteCase {
        int existing;
        bool overwrite;
        bool shown;
    };
    // The warning needs both an existing name and overwrite switched on; either alone shows
    // nothing.
    for (const OverwriteCase c : {OverwriteCase{1, true, true}, {1, false, false}, {0, true, false}}) {
        p.existingDestinationCount = c.existing;
        EXPECT_EQ(Audio::overwriteLine(p, c.overwrite).has_value(), c.shown) << c.existing << c.overwrite;
    }
    EXPECT_EQ(Audio::preflightFailedLine("A file with this name already exists."),
        "Preflight failed: A file with this name already exists.");
}

TEST(AudioConversionPresentation, ResultsListTheFirstEightFailures)
{
    QList<AudioConversionResult> results;
    results.append({"/in/ok.wav", QString("/out/ok.m4a"), std::nullopt});
    results.append({"/in/both.wav", QString("/out/both.m4a"), QString("Disk full.")}); // counts as failed
    // The third has neither an output nor a message. It still counts as failed and gets a general
    // text.
    for (int i = 1; i <= 8; ++i)
        results.append({QStringLiteral("/in/f%1.wav").arg(i), std::nullopt,
            i == 3 ? std::nullopt : std::optional<QString>(QStringLiteral("Bad %1.").arg(i))});
    EXPECT_EQ(Audio::failedResults(results).size(), 9);
    EXPECT_EQ(Audio::resultHeadline(results), "Converted: 1 \u00b7 Failed: 9");
    const QList<QString> lines = Audio::failureLines(results);
    // Nine results fail: both.wav and f1 to f8. The lines keep the order of the results and stop
    // after eight, so f3 stands at index 3, f7 comes last and f8 is left out, while the headline
    // still counts all nine.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "both.wav: Disk full.");
    EXPECT_EQ(lines[3], "f3.wav: Unknown error");
    EXPECT_EQ(lines[7], "f7.wav: Bad 7.");
    EXPECT_EQ(Audio::progressLine(QString()), "Finishing conversion\u2026");
    EXPECT_EQ(Audio::progressLine("Track 1.wav"), "Track 1.wav");
}

TEST(AudioConversionPresentation, StartRules)
{
    AudioConversionPreflight conflict;
    conflict.sourceDestinationConflictCount = 1;
    struct Case {
        qsizetype sources;
        bool destination;
        std::optional<AudioConversionPreflight> preflight;
        bool start;
        bool convert;
    };
    // A conflict forbids converting but not starting, so a preflight can be run again. Converting
    // needs no report beforehand, and an empty one does not block it.
    const Case cases[] = {
        {0, true, std::nullopt, false, false},
        {1, false, std::nullopt, false, false},
        {1, true, std::nullopt, true, true},
        {1, true, AudioConversionPreflight{}, true, true},
        {1, true, conflict, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Audio::mayStart(c.sources, c.destination), c.start);
        EXPECT_EQ(Audio::mayConvert(c.sources, c.destination, c.preflight), c.convert);
    }
}

TEST(AudioConversionSources, AddsOnceSortsByNameAndStopsAtTheLimit)
{
    // Five choices join one listed file and four remain: paths are compared after `.` and `..` are
    // resolved, so Track 10 and /m/a/track 2 each count once. Names sort by number and without
    // regard to case, so Track 10 comes after both tracks 2.
    const auto added = AudioConversionSources::add({"/m/b/Track 10.wav"},
        urls({"/m/a/track 2.wav", "/m/b/./Track 10.wav", "/m/x/../a/track 2.wav", "/m/c/Track 1.WAV", "/m/d/Track 2.wav"}));
    EXPECT_EQ(added.sources,
        QList<QString>({"/m/c/Track 1.WAV", "/m/a/track 2.wav", "/m/d/Track 2.wav", "/m/b/Track 10.wav"}));
    EXPECT_EQ(added.notAdded, 0);
    EXPECT_TRUE(added.changed);

    // The same file by another spelling adds nothing, and `changed` says so.
    const auto again = AudioConversionSources::add(added.sources, urls({"/m/c/../c/Track 1.WAV"}));
    EXPECT_EQ(again.sources, added.sources);
    EXPECT_FALSE(again.changed);

    QStringList many;
    for (int i = 0; i < AudioConversionSources::kMaximumSources + 3; ++i)
        many.append(QStringLiteral("/m/n/%1.wav").arg(i));
    many.append("/m/n/0.wav"); // a repeat is not counted as left out
    // One listed file and 10,003 different new ones make 10,004, so 4 are left out. The file
    // already listed keeps its place.
    const auto full = AudioConversionSources::add({"/m/first.wav"}, urls(many));
    EXPECT_EQ(full.sources.size(), AudioConversionSources::kMaximumSources);
    EXPECT_EQ(full.notAdded, 4);
    EXPECT_TRUE(full.sources.contains("/m/first.wav"));
    EXPECT_EQ(Audio::notAddedNotice(full.notAdded), "Only 10,000 files can be converted at once; 4 were not added.");
}

TEST(CollectionExportPresentation, AvailableLineAndExportableCount)
{
    struct Case {
        qsizetype playlists;
        qsizetype tracks;
        const char* text;
    };
    // Only a count of one takes the singular; zero is plural.
    for (const Case c : {Case{0, 0, "Available: 0 playlists, 0 library tracks"},
             Case{1, 1, "Available: 1 playlist, 1 library track"}, Case{2, 2, "Available: 2 playlists, 2 library tracks"}})
        EXPECT_EQ(Export::availableLine(c.playlists, c.tracks), c.text);

    QList<SavedPlaylist> playlists(3);
    playlists[0].kind = SavedPlaylistKind::smart;
    playlists[1].kind = SavedPlaylistKind::manual;
    playlists[2].kind = SavedPlaylistKind::smart;
    // With smart playlists included all three count, without them only the manual one. Once that
    // is removed, the two smart ones left count as 0.
    EXPECT_EQ(Export::exportablePlaylistCount(playlists, true), 3);
    EXPECT_EQ(Export::exportablePlaylistCount(playlists, false), 1);
    playlists.remove(1);
    EXPECT_EQ(Export::exportablePlaylistCount(playlists, false), 0);
    // A start needs both the flag and at least one item to export.
    EXPECT_FALSE(Export::mayStart(true, 0));
    EXPECT_FALSE(Export::mayStart(false, 3));
    EXPECT_TRUE(Export::mayStart(true, 1));
}

TEST(CollectionExportPresentation, PreviewAndReportLines)
{
    // Filled in member order: 2 playlists, 5 references, 4 available, 1 missing, -3 bytes, 1
    // playlist rename, 2 media renames and no examples. The negative size must show as 0.
    LibraryCollectionExportPreview p{2, 5, 4, 1, -3, 1, 2, {}};
    EXPECT_EQ(Export::previewHeadline(p),
        "Playlists: 2 \u00b7 Track references: 5 \u00b7 Available unique files: 4 \u00b7 Missing: 1");
    EXPECT_EQ(Export::previewDetailLine(p, true),
        "Audio to copy: " + Audio::byteCountText(0) + " \u00b7 Playlist renames: 1 \u00b7 Media renames: 2");
    // When no audio is copied, the size and the media renames are left out although the preview
    // holds values for them.
    EXPECT_EQ(Export::previewDetailLine(p, false),
        "Playlist renames: 1. Audio files remain in place and playlists use absolute paths.");
    EXPECT_FALSE(Export::plannedLine(p));
    p.destinationExamples = {"Rock/Mix.m3u8", "Jazz.m3u8"};
    EXPECT_EQ(Export::plannedLine(p), "Planned playlists: Rock/Mix.m3u8 \u00b7 Jazz.m3u8");
    EXPECT_EQ(Export::progressLine(QString()), "Finishing export\u2026");

    LibraryCollectionExportReport report{3, 2, 1, {}};
    // One failure more than is shown: the ninth is cut, so the last line is the eighth.
    for (int i = 1; i <= 9; ++i)
        report.failures.append(QStringLiteral("failure %1").arg(i));
    EXPECT_EQ(Export::reportHeadline(report), "Playlists: 3 \u00b7 Copied files: 2 \u00b7 Missing files: 1");
    EXPECT_EQ(Export::failureLines(report).size(), 8);
    EXPECT_EQ(Export::failureLines(report).back(), "failure 8");
    // A failure of the whole export becomes a report with zero counts and the message as its only
    // failure, so it can be shown like any other report.
    EXPECT_EQ(Export::failedReport("No library."), (LibraryCollectionExportReport{0, 0, 0, {"No library."}}));
    // Only checks that the two captions differ, not how they are worded.
    EXPECT_NE(Export::optionsCaption(true), Export::optionsCaption(false));
}

} // namespace
} // namespace vesk
