/*
 * Checks the rules and wording behind the suite's tabs on plain values, with no window: which
 * history rows are shown, how clicks change a selection, and how preflight, CUE, DSD, organize and
 * sync results read. Most tests fill a record, pass it to a function and compare the whole text,
 * so a change of wording must be made here too. The selection test is the exception, since each
 * click there builds on the state left by the one before.
 */
#include "ui/suite/CueCodecsText.h"
#include "ui/suite/LibraryTrackSelection.h"
#include "ui/suite/MetadataPreflightSummary.h"
#include "ui/suite/OperationHistoryRows.h"
#include "ui/suite/OrganizeSyncText.h"
#include "ui/common/PanelFonts.h"

#include <QApplication>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Each record gets a fresh id, so comparing ids proves both which records were kept and their
// order.
QList<VeskProfessionalOperationRecord> history(int count)
{
    QList<VeskProfessionalOperationRecord> records;
    for (int i = 0; i < count; ++i) {
        VeskProfessionalOperationRecord record;
        record.id = QUuid::createUuid();
        record.title = QStringLiteral("Operation %1").arg(i);
        records.append(record);
    }
    return records;
}

// Numbers start at 1 while list positions start at 0: ids.at(4) is "/music/5.flac", the row that
// rowSet({5}) names.
QStringList rows(int count)
{
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids.append(QStringLiteral("/music/%1.flac").arg(i));
    return ids;
}

// The path pattern must stay the same as in rows(), or no expected set would match.
QSet<QString> rowSet(std::initializer_list<int> numbers)
{
    QSet<QString> set;
    for (int n : numbers)
        set.insert(QStringLiteral("/music/%1.flac").arg(n));
    return set;
}

} // namespace

TEST(OperationHistoryRows, listsTheEightNewestWithADividerUnderEachButTheLast)
{
    // The counts lie on both sides of the limit of eight. With 9 records, row 7 is the last one
    // shown and has no divider, although a ninth record exists.
    for (const int count : {0, 1, 8, 9, 24}) {
        const auto records = history(count);
        const auto shown = operationHistoryRows(records);
        // Has to stop the test on a mismatch, because the loop below uses the shown size to index
        // into the records.
        ASSERT_EQ(shown.size(), std::min(count, 8)) << count;
        for (int i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown.at(i).record.id, records.at(i).id);
            EXPECT_EQ(shown.at(i).dividerBelow, i + 1 < shown.size()) << count << " row " << i;
        }
    }
    EXPECT_EQ(operationOutcomeWord(VeskProfessionalOperationOutcome::cancelled), "Cancelled");
}

TEST(LibraryTrackSelection, shiftExtendsFromTheAnchorAndCtrlTogglesOrAdds)
{
    // The two flags of click are Shift, then Ctrl.
    const QStringList ids = rows(9);
    LibraryTrackSelection s;
    // Shift without an anchor selects the row alone and anchors there.
    s.click(ids, ids.at(4), true, false);
    EXPECT_EQ(s.selected, rowSet({5}));
    EXPECT_EQ(s.anchor, ids.at(4));

    // A plain click drops the old selection and anchors at row 3. Shift-clicks leave that anchor
    // in place: row 7 gives 3 to 7, then row 1 gives 1 to 3 and lets 4 to 7 go.
    s.click(ids, ids.at(2), false, false);
    s.click(ids, ids.at(6), true, false);
    EXPECT_EQ(s.selected, rowSet({3, 4, 5, 6, 7}));
    s.click(ids, ids.at(0), true, false);
    EXPECT_EQ(s.selected, rowSet({1, 2, 3}));
    EXPECT_EQ(s.anchor, ids.at(2));

    // Ctrl toggles one row and moves the anchor; Shift+Ctrl adds a range.
    s.click(ids, ids.at(8), false, true);
    EXPECT_EQ(s.selected, rowSet({1, 2, 3, 9}));
    // Row 2 was selected, so Ctrl takes it out, yet the anchor still moves there.
    s.click(ids, ids.at(1), false, true);
    EXPECT_EQ(s.selected, rowSet({1, 3, 9}));
    EXPECT_EQ(s.anchor, ids.at(1));
    // The range from anchor 2 to row 5 joins the rows 1, 3 and 9 already selected instead of
    // replacing them.
    s.click(ids, ids.at(4), true, true);
    EXPECT_EQ(s.selected, rowSet({1, 2, 3, 4, 5, 9}));

    // An anchor that left the library: a plain toggle.
    s.click(ids, ids.at(5), true, false);
    s.anchor = QStringLiteral("/gone.flac");
    s.click(ids, ids.at(7), true, false);
    // With no anchor to be found in the list there is no range, and the earlier selection is gone
    // as well.
    EXPECT_EQ(s.selected, rowSet({8}));

    // Selecting all of an empty list leaves neither rows nor an anchor. With nine rows the anchor
    // is the last one.
    s.selectAll({});
    EXPECT_TRUE(s.selected.isEmpty());
    EXPECT_FALSE(s.anchor.has_value());
    s.selectAll(ids);
    EXPECT_EQ(s.selected.size(), 9);
    EXPECT_EQ(s.anchor, ids.back());
    s.clear();
    EXPECT_TRUE(s.selected.isEmpty());
    EXPECT_FALSE(s.anchor.has_value());
}

TEST(MetadataPreflightSummary, countsBytesAndTheBackupNote)
{
    // Of 4 tracks 2 are ready; the 2 issues are the 1 unsupported plus the 1 unavailable. Sizes
    // use decimal units, so 2'500'000 bytes read as 2.5 MB.
    const VeskMetadataPreflight p{4, 2, 1, 1, 2'500'000};
    EXPECT_EQ(preflightCountsLine(p), QString::fromUtf8("Ready 2/4 · Unsupported 1 · Unavailable/unsafe 1"));
    EXPECT_EQ(preflightResultText(p), "Metadata preflight: 2 ready, 2 issue(s)");
    EXPECT_EQ(preflightBytesLine(p, false), "Writable source data: 2.5 MB");
    EXPECT_EQ(preflightBytesLine(p, true),
        QString::fromUtf8("Writable source data: 2.5 MB · backups may require approximately the same additional space"));
    // A negative byte count must read like that of a default preflight, and a large track count is
    // written without group separators.
    const VeskMetadataPreflight none{250000, 0, 0, 0, -5};
    EXPECT_EQ(preflightBytesLine(none, false), preflightBytesLine(VeskMetadataPreflight{}, false));
    EXPECT_TRUE(preflightCountsLine(none).startsWith("Ready 0/250000"));
}

TEST(CueCodecsText, trackRowsAndHeading)
{
    VeskCueTrack track;
    track.number = 7;
    track.title = QStringLiteral("Seven");
    track.performer = QStringLiteral("Band");
    track.fileURL = QUrl::fromLocalFile(QStringLiteral("/music/image.flac"));
    // CUE sheets count 75 frames to the second, so index 1 at frame 4500 is 60 seconds, shown as
    // 01:00.000. Index 0 at frame 100 must not be taken for the start.
    track.indexes = {{0, 100}, {1, 4500}};
    EXPECT_EQ(CueCodecsText::trackFirstLine(track), "07  Seven");
    EXPECT_EQ(CueCodecsText::trackSecondLine(track), QString::fromUtf8("Band • INDEX 01 01:00.000 • image.flac"));
    // Numbers are padded to two digits and not cut: 7 becomes 07, 123 stays whole.
    track.number = 123;
    track.indexes = {{0, 100}};
    EXPECT_EQ(CueCodecsText::trackFirstLine(track), "123  Seven");
    // Without an index 1 the start is 0, not the time of index 0.
    EXPECT_EQ(CueCodecsText::indexOneSeconds(track), 0);

    VeskCueSheet sheet;
    sheet.sourceURL = QUrl::fromLocalFile(QStringLiteral("/music/Album.cue"));
    // Until the sheet has a title, its file name serves as the heading.
    EXPECT_EQ(CueCodecsText::sheetHeading(sheet), "Album.cue");
    sheet.title = QStringLiteral("Album");
    EXPECT_EQ(CueCodecsText::sheetHeading(sheet), "Album");
    sheet.tracks = {track, track};
    EXPECT_EQ(CueCodecsText::cueLoadedText(sheet), "Loaded 2 CUE tracks");
}

TEST(CueCodecsText, dsdMultiplesAndCarrierRates)
{
    // The carrier is the DSD rate divided by 16, as DoP packs 16 DSD bits into each sample:
    // 2822400 / 16 = 176400. The multiple is 64 for 64 times 44100 and for 64 times 48000 alike.
    // The last rate is only 8 times 44100 and still reads DSD64.
    const struct {
        std::int64_t rate;
        const char* rateText;
        std::int64_t carrier;
    } cases[] = {
        {2822400, "DSD64 / 2822400 Hz", 176400},
        {5644800, "DSD128 / 5644800 Hz", 352800},
        {11289600, "DSD256 / 11289600 Hz", 705600},
        {3072000, "DSD64 / 3072000 Hz", 192000},
        {352800, "DSD64 / 352800 Hz", 22050},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CueCodecsText::dsdRateText(c.rate), c.rateText);
        EXPECT_EQ(CueCodecsText::dopCarrierRate(c.rate), c.carrier);
    }
    // One report feeds both texts; only the PCM one gives the frame count.
    VeskDSDConversionReport report;
    report.outputRate = 176400;
    report.channels = 2;
    report.framesWritten = 1000;
    EXPECT_EQ(CueCodecsText::dopExportText(report), "DoP WAV: 176400 Hz carrier, 2 ch");
    EXPECT_EQ(CueCodecsText::pcmConversionText(report), "PCM: 176400 Hz, 2 ch, 1000 frames");
}

TEST(OrganizeSyncText, planBlocksFollowTheTogglesAsDrawn)
{
    VeskOrganizationPreview organization;
    organization.destinationRoot = QStringLiteral("/media/Music");
    organization.plannedCount = 12;
    organization.renamedForConflictCount = 1;
    organization.skippedAlreadyOrganizedCount = 2;
    organization.unavailableOrUnsafeCount = 3;
    organization.estimatedBytes = 0;
    organization.sampleDestinations = {"a/1.flac", "a/2.flac", "a/3.flac", "a/4.flac", "a/5.flac"};
    // The flag chooses the verb: true reads as move, false as copy.
    auto plan = OrganizeSyncText::organizationPlan(organization, true);
    EXPECT_EQ(plan.counts, QString::fromUtf8(
        "Plan: 12 move operation(s) · 1 conflict rename(s) · 2 already organized · 3 unavailable/unsafe"));
    // The expected size is formatted through QLocale, so this comparison follows the locale the
    // tests run in.
    EXPECT_EQ(plan.bytes, QString::fromUtf8("Estimated source data: ") + QLocale().formattedDataSize(0, 1,
        QLocale::DataSizeSIFormat) + QString::fromUtf8(" · destination: /media/Music"));
    // Five samples go in and the first four come out, each with a bullet.
    EXPECT_EQ(plan.samples, QStringList({QString::fromUtf8("• a/1.flac"), QString::fromUtf8("• a/2.flac"),
        QString::fromUtf8("• a/3.flac"), QString::fromUtf8("• a/4.flac")}));
    organization.sampleDestinations = {"b.flac"};
    plan = OrganizeSyncText::organizationPlan(organization, false);
    EXPECT_TRUE(plan.counts.startsWith("Plan: 12 copy operation(s)"));
    EXPECT_EQ(plan.samples.size(), 1);
    // No warning means no value at all, not an empty text.
    EXPECT_FALSE(plan.emptyWarning.has_value());
    // Empty files stop a run: the plan names them (four at most) beforehand.
    organization.emptySourceCount = 5;
    organization.emptySources = {"/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/4.mp3", "/m/5.mp3"};
    plan = OrganizeSyncText::organizationPlan(organization, false);
    // The count comes from emptySourceCount and stays 5, though the list below it ends after four
    // names.
    EXPECT_EQ(plan.emptyWarning, "5 empty file(s) would stop the organization; remove or replace them first:");
    EXPECT_EQ(plan.emptySamples, QStringList({QString::fromUtf8("• /m/1.mp3"), QString::fromUtf8("• /m/2.mp3"),
        QString::fromUtf8("• /m/3.mp3"), QString::fromUtf8("• /m/4.mp3")}));

    VeskDeviceSyncPreview sync;
    sync.destinationVolume = QStringLiteral("/media/STICK");
    sync.wouldCopy = 4;
    sync.wouldConvert = 1;
    sync.alreadyCurrent = 2;
    sync.wouldRemove = 3;
    sync.unavailableSources = 0;
    sync.sourceBytesToProcess = -1;
    auto syncPlan = OrganizeSyncText::syncPlan(sync, true);
    EXPECT_EQ(syncPlan.counts, QString::fromUtf8("Plan: 4 copy · 1 convert · 2 current · 3 remove · 0 unavailable"));
    // The warning needs both the deletion toggle and something to remove: 3 files with the toggle
    // on give it, 3 with it off or 0 with it on don't.
    EXPECT_EQ(syncPlan.deletionWarning, "Deletion is enabled: 3 existing file(s) would be removed.");
    EXPECT_FALSE(OrganizeSyncText::syncPlan(sync, false).deletionWarning.has_value());
    sync.wouldRemove = 0;
    EXPECT_FALSE(OrganizeSyncText::syncPlan(sync, true).deletionWarning.has_value());
    // The short result leaves out the current and unavailable counts that the plan shows.
    EXPECT_EQ(OrganizeSyncText::syncPreviewResultText(sync), "Sync preview: 4 copy, 1 convert, 0 remove");
    EXPECT_EQ(OrganizeSyncText::auditResultText(1, 2, 3), "Audit: 1 missing, 2 duplicate group(s), 3 unreadable");
}

// However narrow the caption, its lines break between tokens, never inside
// one's braces; the text reads as it did.
TEST(OrganizeSyncText, theTokensCaptionNeverBreaksInsideAToken)
{
    const QString caption = OrganizeSyncText::tokensCaption();
    // U+2060 is the word joiner, a character without width that forbids a line break where it
    // stands. With the joiners removed, the caption must be the plain text.
    EXPECT_EQ(QString(caption).remove(QChar(0x2060)),
        "Tokens: {artist}, {albumartist}, {album}, {title}, {genre}, {year}, {disc}, {track}, {track:02}");
    const QFont font = shellFont(ShellTextStyle::caption, QApplication::font());
    // The second mode may break anywhere when no word boundary fits, so the narrowest width tried
    // has to hold the longest token.
    for (const auto wrap : {QTextOption::WordWrap, QTextOption::WrapAtWordBoundaryOrAnywhere}) {
        for (int width = 110; width <= 640; width += 3) {
            QTextLayout layout(caption, font);
            QTextOption option;
            option.setWrapMode(wrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Each line needs its width before the next is created, since the width decides
                // where the next one starts.
                line.setLineWidth(width);
                // Line positions count the joiners too, so the text is cut from the caption itself
                // and not from the stripped copy.
                const QString text = caption.mid(line.textStart(), line.textLength());
                // A break inside a token leaves an opening brace on one line and its closing brace
                // on another, so the counts differ on both.
                EXPECT_EQ(text.count(QLatin1Char('{')), text.count(QLatin1Char('}')))
                    << width << ": " << QString(text).remove(QChar(0x2060)).toStdString();
            }
            layout.endLayout();
        }
    }
}

TEST(OrganizeSyncText, disabledStates)
{
    // All four combinations of the two inputs: library actions need records and no running work,
    // while undo needs only that nothing is running.
    const struct {
        bool records;
        bool busy;
        bool library;
        bool undo;
    } cases[] = {{true, false, true, true}, {false, false, false, true}, {true, true, false, false},
        {false, true, false, false}};
    for (const auto& c : cases) {
        const auto states = OrganizeSyncText::actionStates(c.records, c.busy);
        EXPECT_EQ(states.libraryActions, c.library) << c.records << c.busy;
        EXPECT_EQ(states.undo, c.undo) << c.records << c.busy;
    }
}
