/*
 * Drives the professional suite's view through a test harness and checks what its tabs, busy bar
 * and header show. A test clicks or calls a tab, the tab starts an operation on the runner that
 * the tabs share, and the test waits for idle before it reads the runner's message and history.
 * File panels are answered in advance by the harness, which also keeps the request last shown.
 * Tests that depend on ffmpeg's files skip when it cannot make them, and those files are read back
 * to prove what was and was not written.
 */
#include "ui/suite/SuiteViewTestSupport.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/ListRowDelegate.h"
#include "ui/common/PanelFonts.h"
#include "ui/suite/CueCodecsTab.h"
#include "ui/suite/OrganizeSyncTab.h"
#include "ui/suite/OrganizeSyncText.h"
#include "ui/suite/OverviewTab.h"
#include "ui/suite/SuiteBusyBar.h"
#include "ui/suite/SuiteHeader.h"
#include "ui/suite/SuiteStyle.h"
#include "ui/suite/TagsArtTab.h"

#include "library/inspect/EmbeddedMetadataSnapshot.h"
#include "studio/VeskDirectPCMPlayer.h"
#include "studio/VeskStudioAudioEngine.h"
#include "support/DsfBytes.h"
#include "support/FfmpegTool.h"
#include "support/QtTestPrinters.h"
#include "support/RenderChecks.h"
#include "support/WholeFile.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using Outcome = VeskProfessionalOperationOutcome;

namespace {

// Returns the studio engine's flag and also checks that the direct player agrees, so each use
// below tests both halves of the gate. A mismatch fails the test but lets it go on.
bool telemetryOn(SuiteHarness& h)
{
    const bool studio = h.suite->studioEngine().isTelemetryEnabled();
    EXPECT_EQ(studio, h.suite->directPCMPlayer().isProgressTelemetryEnabled());
    return studio;
}

// The click goes to the viewport because an item view takes its mouse events there, and visualRect
// is in viewport coordinates. The row must exist and be laid out, or the centre points at nothing.
void clickRow(QListView* list, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

} // namespace

TEST(ProfessionalSuiteView, TheTelemetryGateFollowsOpeningTabChangesAndClosing)
{
    SuiteHarness h;
    EXPECT_TRUE(h.suite->hasStore() && h.suite->hasStudioEngine() && h.suite->hasDirectPCMPlayer());
    ASSERT_TRUE(h.show());
    // Being visible is not enough: the count is 1 but telemetry stays off until the Studio Engine
    // tab is the current one.
    EXPECT_EQ(h.suite->studioEngine().suiteVisibleCount(), 1);
    EXPECT_FALSE(telemetryOn(h));
    h.view->tabs()->setCurrentIndex(ProfessionalSuiteView::studioTab);
    EXPECT_TRUE(telemetryOn(h));
    h.view->tabs()->setCurrentIndex(ProfessionalSuiteView::cueTab);
    EXPECT_FALSE(telemetryOn(h));
    h.view->tabs()->setCurrentIndex(ProfessionalSuiteView::studioTab);
    // Closing on the Studio Engine tab turns it off: the count falls to 0.
    h.view->close();
    EXPECT_FALSE(telemetryOn(h));
    EXPECT_EQ(h.suite->studioEngine().suiteVisibleCount(), 0);
    EXPECT_EQ(h.suite->directPCMPlayer().suiteVisibleCount(), 0);
    // The reopened view still has the Studio Engine tab selected, so telemetry must come on from
    // showing alone, without a tab change.
    ASSERT_TRUE(h.show());
    EXPECT_TRUE(telemetryOn(h));
    // Destroying the view while it is shown has to give back its visible count just as closing
    // does, or the engine would go on counting a view that is gone.
    h.view.reset();
    EXPECT_FALSE(telemetryOn(h));
    EXPECT_EQ(h.suite->studioEngine().suiteVisibleCount(), 0);
}

TEST(ProfessionalSuiteView, TheBusyBarAndOperationCenterShowARunningOperationAndCancel)
{
    SuiteHarness h;
    ASSERT_TRUE(h.show());
    SuiteBusyBar* bar = h.view->busyBar();
    OverviewTab* overview = h.view->overview();
    EXPECT_FALSE(bar->progress()->isVisible());
    EXPECT_EQ(bar->message()->fullText(), "Ready");

    // Nine finished operations: eight rows, seven dividers.
    for (int i = 0; i < 9; ++i) {
        // Each job is finished before the next begins, so there is an id to dereference every
        // time.
        const auto id = h.runner().beginOperation(QStringLiteral("Job %1").arg(i));
        h.runner().finishOperation(*id, Outcome::succeeded, QStringLiteral("Done %1").arg(i));
    }
    // The tab caps its rows at eight while the runner keeps all nine, as the history check further
    // down shows. Dividers stand only between rows, hence 8 - 1 = 7.
    EXPECT_EQ(overview->historyRows().size(), 8);
    EXPECT_EQ(overview->historyDividerCount(), 7);
    EXPECT_TRUE(overview->clearHistoryButton()->isVisible());

    const auto id = h.runner().beginOperation(QStringLiteral("Resolving artwork\u2026"));
    // The update carries its own message, "Album", yet the title in the overview stays the one
    // given at the start. Progress 0.5 puts the bar at half its maximum.
    h.runner().updateOperation(QStringLiteral("Album"), *id, 0.5);
    EXPECT_TRUE(bar->progress()->isVisible());
    EXPECT_EQ(bar->progress()->value(), bar->progress()->maximum() / 2);
    EXPECT_EQ(overview->activeTitle()->text(), QStringLiteral("Resolving artwork\u2026"));
    EXPECT_FALSE(overview->clearHistoryButton()->isVisible());
    // Clear History pressed while one runs (drawn before it began) does nothing.
    h.runner().clearOperationHistory();
    EXPECT_EQ(h.runner().operationHistory().size(), 9);

    // Cancelling is only a request: the operation stays active, with "Cancelling…" as its message,
    // until its owner finishes it.
    QTest::mouseClick(overview->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(bar->message()->fullText(), QStringLiteral("Cancelling\u2026"));
    // The owner reports success, but the earlier cancel request wins and the message says so.
    // Finishing also sets the progress back to 0 and hides the bar.
    h.runner().finishOperation(*id, Outcome::succeeded, QStringLiteral("Artwork: 1 resolved"));
    EXPECT_EQ(bar->message()->fullText(), "Cancelled by user");
    EXPECT_EQ(h.runner().operationProgress(), 0.0);
    EXPECT_FALSE(bar->progress()->isVisible());
    // The same clearing that was ignored during the run works now that the runner is idle.
    QTest::mouseClick(overview->clearHistoryButton(), Qt::LeftButton);
    EXPECT_TRUE(h.runner().operationHistory().isEmpty());
    EXPECT_TRUE(overview->historyRows().isEmpty());
}

TEST(ProfessionalSuiteView, CapabilityRowsFollowTheOutputAndTheCurrentTrack)
{
    SuiteHarness h;
    // Held by reference and read again after the output changes, so the later checks see the
    // updated rows. The view is never shown here: the rows follow the state even while hidden.
    const auto& rows = h.view->overview()->capabilityRows();
    ASSERT_EQ(rows.size(), 16);
    EXPECT_EQ(rows.at(6).capability->text(), "Select a physical output instead of System Default.");
    EXPECT_EQ(rows.at(6).status->symbol(), PlayerSymbol::exclamationTriangleFill);
    EXPECT_EQ(rows.at(3).capability->text(), "Select a local track.");
    EXPECT_EQ(rows.at(0).capability->text(), "Each build is checked by the CI script's full build and test run.");
    // Selecting a device is the only step; row 6 must change its text and its symbol with no
    // refresh call.
    h.appState().setSelectedAudioOutputUID(QStringLiteral("hw:CARD=DAC,DEV=0"));
    EXPECT_EQ(rows.at(6).capability->text(), "A physical output is selected.");
    EXPECT_EQ(rows.at(6).status->symbol(), PlayerSymbol::checkmarkCircleFill);
}

TEST(ProfessionalSuiteView, TagsAndArtSelectsByClicksAndPreflightsTheSelection)
{
    SuiteHarness h;
    // One path for each kind of result: "three.xyz" exists but has an unsupported type, and
    // "gone.mp3" is in the library without ever being created. Only rows 0 and 1 of the first four
    // can be ready.
    const QStringList paths{h.file("one.mp3"), h.file("two.flac"), h.file("three.xyz"),
        h.state->folder + QStringLiteral("/gone.mp3"), h.file("five.mp3")};
    h.addToLibrary(paths);
    h.view->tabs()->setCurrentIndex(ProfessionalSuiteView::tagsTab);
    ASSERT_TRUE(h.show());
    TagsArtTab* tab = h.view->tagsAndArt();
    QListView* list = tab->trackList();
    ASSERT_EQ(list->model()->rowCount(), 5);
    EXPECT_FALSE(tab->preflightButton()->isEnabled());

    // The plain click puts the anchor on row 3 and the Shift click extends from it up to row 0,
    // which selects rows 0 to 3.
    clickRow(list, 3);
    clickRow(list, 0, Qt::ShiftModifier);
    EXPECT_EQ(tab->selection().selected.size(), 4);
    // The first Ctrl click adds row 4 and the second takes it out again. The anchor stays on row 4
    // although that row is no longer selected, and the selection is back to four.
    clickRow(list, 4, Qt::ControlModifier);
    clickRow(list, 4, Qt::ControlModifier);
    EXPECT_EQ(tab->selection().anchor, paths.at(4));
    ASSERT_EQ(tab->selectedLibraryRecords().size(), 4);
    ASSERT_TRUE(tab->preflightButton()->isEnabled());

    QTest::mouseClick(tab->preflightButton(), Qt::LeftButton);
    ASSERT_TRUE(h.waitIdle());
    // The two issues are the unsupported type and the missing file. Issues are findings, not
    // failures, so the operation still counts as succeeded.
    EXPECT_EQ(h.runner().operationMessage(), "Metadata preflight: 2 ready, 2 issue(s)");
    EXPECT_EQ(h.runner().operationHistory().front().outcome, Outcome::succeeded);
    EXPECT_TRUE(tab->preflightCounts()->isVisible());
    EXPECT_EQ(tab->preflightCounts()->text(), QString::fromUtf8("Ready 2/4 · Unsupported 1 · Unavailable/unsafe 1"));
    EXPECT_TRUE(tab->preflightBytes()->text().endsWith("additional space"));
    // Backups are on at the start, so one click turns them off. The size line must drop its backup
    // part at once, without a second preflight.
    tab->backupsSwitch()->click();
    EXPECT_FALSE(h.store().settings().createTagBackups());
    EXPECT_FALSE(tab->preflightBytes()->text().contains("backups"));

    // A click hides the summary until the next preflight.
    clickRow(list, 1);
    EXPECT_FALSE(tab->preflightCounts()->isVisible());

    QTest::mouseClick(tab->noneButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->writeButton()->isEnabled());
    // Selecting all moves the anchor to the last track, as if that row had been clicked last.
    QTest::mouseClick(tab->allButton(), Qt::LeftButton);
    EXPECT_EQ(tab->selection().anchor, paths.back());
    // A picked record that left the library: the buttons stay, but start nothing.
    tab->handleTrackRowClick(QStringLiteral("/left/the/library.mp3"), {});
    EXPECT_TRUE(tab->writeButton()->isEnabled());
    tab->writeSelectedTags();
    EXPECT_FALSE(h.runner().isBusy());
    // The single entry is the preflight from above; the write attempt left no trace in the
    // history.
    EXPECT_EQ(h.runner().operationHistory().size(), 1);
}

namespace {

// Tagged files in Artist/Album/ as other programs leave them, a compilation
// track among them, and an untagged WAVE file; empty when ffmpeg cannot
// make them here.
QStringList taggedAlbum(const QString& root)
{
    // The folder names matter: queue intake can take "Artist" and "Album" from them, and both
    // differ from the tags written below, so a value made up from the path would show.
    const QString album = root + QStringLiteral("/Artist/Album");
    QDir().mkpath(album);
    // Album artist, album, genre, date, disc and composer are the same for all tagged files; only
    // title, artist and track vary. Each track artist differs from the album artist, as on a
    // compilation.
    auto tags = [](const QString& title, const QString& artist, const QString& track) {
        return QStringList{"-metadata", "title=" + title, "-metadata", "artist=" + artist, "-metadata",
            "album_artist=Various Artists", "-metadata", "album=Hits", "-metadata", "genre=Rock", "-metadata",
            "date=2001", "-metadata", "track=" + track, "-metadata", "disc=1/1", "-metadata", "composer=Composer"};
    };
    // The formats store tags differently: FLAC comments, ID3v2.3 in the second file, ffmpeg's
    // default ID3 version in the third, and MP4 atoms. The WAVE file has an empty tag list and
    // stays untagged.
    const struct {
        const char* name;
        QStringList encoding;
        QStringList tags;
    } files[] = {
        {"01 - Ann One.flac", {"-c:a", "flac"}, tags("Song One", "Ann One", "1/5")},
        {"02 - Bo Two.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "3"}, tags("Song Two", "Bo Two", "2/5")},
        {"03 Three.mp3", {"-c:a", "libmp3lame"}, tags("Song Three", "Cy Three", "3/5")},
        {"04 - Four.m4a", {"-c:a", "aac", "-b:a", "64k"}, tags("Song Four", "Di Four", "4/5")},
        {"05 Untagged.wav", {"-c:a", "pcm_s16le"}, {}},
    };
    QStringList paths;
    for (const auto& file : files) {
        const QString path = album + QLatin1Char('/') + QLatin1String(file.name);
        // A one-second tone is the source, and "-map_metadata -1" keeps metadata from being copied
        // from it. One failed file gives up the whole album, so callers get all five paths or
        // none.
        if (!test::ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-map_metadata", "-1"}
                + file.tags + file.encoding + QStringList{path}))
            return {};
        paths.append(path);
    }
    return paths;
}

} // namespace

// The Tags & Art track list's rows hold both lines in the font the list
// ends up with (a desktop may give item views one of their own), and a
// capital's accent on either line is drawn whole: "Ögon" never reads "Ogon".
TEST(ProfessionalSuiteView, TagsAndArtRowsHoldBothLinesWhole)
{
    SuiteHarness h;
    h.addToLibrary({h.file("one.mp3")});
    ASSERT_TRUE(h.show());
    QListView* list = h.view->tagsAndArt()->trackList();
    // The larger scale catches a row height worked out once from the application's font instead of
    // the list's own.
    for (const double scale : {1.0, 1.6}) {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * scale);
        list->setFont(font);
        // Lets the list handle the font change and lay out its rows again before they are
        // measured.
        QCoreApplication::processEvents();
        // The caption font is derived from the list's font, so both line heights grow with the
        // scale.
        const int lines = QFontMetrics(font).height()
            + QFontMetrics(shellFont(ShellTextStyle::caption, font)).height();
        // Six pixels of padding above and below, two between the lines.
        EXPECT_GE(list->visualRect(list->model()->index(0, 0)).height(), lines + 2 * 6 + 2) << scale;
    }

    // The dots of "Ö" on a row, against the dots of "Ö" drawn with room to
    // spare in the same font.
    ListRowDelegate delegate(nullptr);
    QStandardItemModel model(1, 1);
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    // The height is asked for before the model holds any text. It must be the row's true height,
    // since the image below is cut to it and a clipped accent would then be missing.
    const int rowHeight = delegate.sizeHint(option, QModelIndex()).height();
    // Paints one row straight through the delegate, without a view, on a white image of exactly
    // the row's size. Two such images that differ only in one letter can be compared pixel by
    // pixel.
    const auto row = [&](const QString& first, const QString& second) {
        model.setData(model.index(0, 0), first, Qt::DisplayRole);
        model.setData(model.index(0, 0), second, ListRowDelegate::captionRole);
        QImage image(300, rowHeight, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        option.rect = image.rect();
        delegate.paint(&painter, option, model.index(0, 0));
        return image;
    };
    const QFont caption = shellFont(ShellTextStyle::caption, option.font);
    const int captionDots = accentPixels(caption);
    const int titleDots = accentPixels(option.font);
    // With no dots counted, the comparison below would hold for any drawing.
    ASSERT_GT(captionDots, 0);
    // The two rows differ only in the dots, so the differing pixels are the dots that survived.
    // Nine tenths leaves room for small drawing differences: with 20 dot pixels, at least 18 must
    // differ.
    EXPECT_GE(differingPixels(row("Title", "\u00D6gon"), row("Title", "Ogon")), captionDots * 9 / 10);
    EXPECT_GE(differingPixels(row("\u00D6gon", "Caption"), row("Ogon", "Caption")), titleDots * 9 / 10);
}

TEST(ProfessionalSuiteView, WritingTagsFromTheLibraryWritesOnlyTheValuesItHoldsOfItsOwn)
{
    SuiteHarness h;
    const QStringList paths = taggedAlbum(h.state->folder);
    if (paths.isEmpty())
        GTEST_SKIP() << "ffmpeg cannot make the tagged files here";
    // The tags as ffprobe reads them before any write; every later comparison is made against this
    // map.
    QMap<QString, QMap<QString, QString>> before;
    for (const QString& path : paths)
        before.insert(path, ffprobeFormatTags(path));
    // Makes sure the files really start as intended. If the tags were missing from the outset,
    // finding them unchanged later would prove little.
    ASSERT_EQ(before.value(paths.at(0)).value("artist"), "Ann One");
    ASSERT_EQ(before.value(paths.at(1)).value("album_artist"), "Various Artists");
    ASSERT_FALSE(before.value(paths.at(4)).contains("artist") || before.value(paths.at(4)).contains("album"));

    // Noted as queue intake notes opened files: titles from the file names,
    // artist and album from the folders.
    QList<LibraryTrackSource> sources;
    for (const QString& path : paths)
        sources.append(libraryTrackSource(Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true)));
    h.library().noteTracks(sources, {});
    h.view->tabs()->setCurrentIndex(ProfessionalSuiteView::tagsTab);
    ASSERT_TRUE(h.show());
    TagsArtTab* tab = h.view->tagsAndArt();
    // Selects every track, writes, and returns whether the runner came to rest in time, so callers
    // must assert the result before reading the message.
    auto writeAll = [&] {
        QTest::mouseClick(tab->allButton(), Qt::LeftButton);
        QTest::mouseClick(tab->writeButton(), Qt::LeftButton);
        return h.waitIdle();
    };

    // Nothing the records hold of their own differs from the files: no file
    // is written, and the result says so.
    ASSERT_TRUE(writeAll());
    EXPECT_EQ(h.runner().operationMessage(), "Tags: 0 written, 5 already up to date, 0 failed");
    // The untagged file gains no artist or album made up from its folders.
    for (const QString& path : paths)
        EXPECT_EQ(ffprobeFormatTags(path), before.value(path)) << path.toStdString();

    // One record edited as the editors edit it: that file takes the three
    // new values and keeps the rest, the others stay as they were.
    LibraryTrackRecord edited;
    // The record is looked up by its path, so the test does not depend on the order in which the
    // library returns its tracks.
    for (const LibraryTrackRecord& record : h.library().tracks())
        if (record.path == paths.at(1))
            edited = record;
    ASSERT_EQ(edited.path, paths.at(1));
    // This changes a copy; the library knows nothing of it until applyEditedRecords is called.
    edited.title = QStringLiteral("Edited Two");
    edited.genre = QStringLiteral("Blues");
    edited.year = 1975;
    h.library().applyEditedRecords({edited});
    // Turns tag backups off for the write that really changes a file.
    tab->backupsSwitch()->click();
    ASSERT_TRUE(writeAll());
    EXPECT_EQ(h.runner().operationMessage(), "Tags: 1 written, 4 already up to date, 0 failed");
    // Only the three edited keys change in the expected map, so the comparison also fails if the
    // write loses or alters another tag. The year 1975 is stored under "date".
    before[paths.at(1)].insert("title", "Edited Two");
    before[paths.at(1)].insert("genre", "Blues");
    before[paths.at(1)].insert("date", "1975");
    for (const QString& path : paths)
        EXPECT_EQ(ffprobeFormatTags(path), before.value(path)) << path.toStdString();
}

// A WAVE file whose INFO list an older tool wrote in Windows-1252, read
// into its record by "Read Embedded Tags" and retitled there: what the
// preflight counts ready the write writes, and the list's other fields
// keep their bytes.
TEST(ProfessionalSuiteView, aWaveFileWithAWindows1252InfoListIsWrittenAsThePreflightSays)
{
    SuiteHarness h;
    const QString path = h.state->folder + QStringLiteral("/song.wav");
    // "-bitexact" keeps ffmpeg from adding its own encoder tag, so the INFO list appended below is
    // the only one in the file.
    if (!test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-bitexact", "-map_metadata", "-1",
            "-c:a", "pcm_s16le", path}))
        GTEST_SKIP() << "ffmpeg cannot make the file here";
    // Each field is a four-byte id, a little-endian length and the text with its closing NUL,
    // padded to an even size. "Björn Ås" is 8 bytes in Windows-1252, so its length is 9 and one
    // pad byte makes 4 + 4 + 9 + 1 = 18. The sizes are passed explicitly because the NULs inside
    // would otherwise end the string early.
    QByteArray list("INFO");
    const QByteArray artist = QByteArray("IART\x09\0\0\0" "Bj\xF6rn \xC5s\0", 18);
    list += QByteArray("INAM\x05\0\0\0" "Song\0\0", 14) + artist;
    QByteArray bytes = readWholeFile(path);
    // The list is 4 + 14 + 18 = 36 bytes, so its length fits in the lowest byte.
    const char length[4] = {char(list.size()), 0, 0, 0};
    bytes += "LIST" + QByteArray(length, 4) + list;
    // The RIFF length leaves out the 8 bytes of its own id and length field and must cover the
    // appended list, or a reader may stop before it. A file of 88,288 bytes gives 88,280, stored
    // as D8 58 01 00. One second of sound stays far below 16 MiB, so the top byte is 0.
    const qsizetype riff = bytes.size() - 8;
    const char riffLength[4] = {char(riff & 0xFF), char((riff >> 8) & 0xFF), char((riff >> 16) & 0xFF), 0};
    bytes.replace(4, 4, QByteArray(riffLength, 4));
    ASSERT_TRUE(writeWholeFile(path, bytes));

    h.addToLibrary({path});
    LibraryTrackRecord record = h.library().tracks().first();
    // Fills the record from the file. The artist only comes out right if the bytes F6 and C5 are
    // read as Windows-1252, since they are not valid UTF-8 here.
    applyEmbeddedMetadataSnapshot(readEmbeddedMetadataSnapshot(path), record);
    EXPECT_EQ(record.artist, QString::fromUtf8("Bj\u00F6rn \u00C5s"));
    record.title = QStringLiteral("Retitled");
    h.library().applyEditedRecords({record});
    h.view->tabs()->setCurrentIndex(ProfessionalSuiteView::tagsTab);
    ASSERT_TRUE(h.show());
    TagsArtTab* tab = h.view->tagsAndArt();
    tab->backupsSwitch()->click();
    QTest::mouseClick(tab->allButton(), Qt::LeftButton);
    QTest::mouseClick(tab->preflightButton(), Qt::LeftButton);
    ASSERT_TRUE(h.waitIdle());
    EXPECT_EQ(h.runner().operationMessage(), "Metadata preflight: 1 ready, 0 issue(s)");
    QTest::mouseClick(tab->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(h.waitIdle());
    // With no file skipped, the message leaves out the "already up to date" part that the mixed
    // results have.
    EXPECT_EQ(h.runner().operationMessage(), "Tags: 1 written, 0 failed");
    const QByteArray written = readWholeFile(path);
    // The search covers the field's id, length, text and padding, so it fails if the artist is
    // converted to UTF-8 on the way.
    EXPECT_TRUE(written.contains(artist));
    // The new title has 8 letters and a NUL, so its length is 9 and one pad byte follows: 18 bytes
    // in all. The length field must have grown from 5 with it.
    EXPECT_TRUE(written.contains(QByteArray("INAM\x09\0\0\0" "Retitled\0\0", 18)));
    EXPECT_EQ(ffprobeFormatTags(path).value("title"), "Retitled");
}

TEST(ProfessionalSuiteView, CancelledPanelsAndABusySuiteStartNothing)
{
    SuiteHarness h;
    h.addToLibrary({h.file("one.mp3")});
    CueCodecsTab* cue = h.view->cueAndCodecs();
    OrganizeSyncTab* organize = h.view->organizeAndSync();
    // Every action here asks for a file or folder first, which is why one loop can test them all.
    const std::vector<std::function<void()>> actions{[&] { cue->openCueSheet(); }, [&] { cue->inspectDSDFile(); },
        [&] { organize->previewOrganization(); }, [&] { organize->organizeLibrary(); },
        [&] { organize->undoOrganization(); }, [&] { organize->auditLibrary(); }, [&] { organize->previewSync(); },
        [&] { organize->synchronizeLibrary(); }};
    // An empty answer stands for a panel closed without a choice.
    h.answer({});
    for (const auto& action : actions) {
        // Forgets the previous request, so each action has to prove that it showed a panel of its
        // own.
        h.panels.shown.reset();
        action();
        EXPECT_TRUE(h.panels.shown.has_value());
        EXPECT_FALSE(h.runner().isBusy());
    }
    EXPECT_TRUE(h.runner().operationHistory().isEmpty());
    EXPECT_EQ(h.runner().operationMessage(), "Ready");

    // While another operation runs: no panel, nothing new, all disabled.
    const auto id = h.runner().beginOperation(QStringLiteral("Other\u2026"));
    // A real folder is the answer now: if an action did get as far as its panel, it would have
    // something to work on and the checks would notice.
    h.answer(h.state->folder);
    for (const auto& action : actions) {
        h.panels.shown.reset();
        action();
        EXPECT_FALSE(h.panels.shown.has_value());
    }
    EXPECT_EQ(h.runner().activeOperationTitle(), QStringLiteral("Other\u2026"));
    for (QPushButton* button : {organize->previewPlanButton(), organize->organizeButton(), organize->undoButton(),
             organize->auditButton(), organize->previewSyncButton(), organize->synchronizeButton(),
             cue->openCueButton(), cue->inspectButton(), cue->convertButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // The end of the other operation alone must bring the buttons back. Preview also needs a track
    // in the library, which the one added at the top provides.
    h.runner().finishOperation(*id, Outcome::succeeded, QStringLiteral("Done"));
    EXPECT_TRUE(organize->undoButton()->isEnabled());
    EXPECT_TRUE(organize->previewPlanButton()->isEnabled());
}

TEST(ProfessionalSuiteView, CueAndDSDResultsAreShownAndAFailedInspectionKeepsTheLastOne)
{
    SuiteHarness h;
    CueCodecsTab* tab = h.view->cueAndCodecs();
    const QString image = h.file("image.flac");
    // The sheet's FILE line names the image created just above, which lies in the same folder.
    const QString sheet = h.file("Album.cue",
        QByteArrayLiteral("PERFORMER \"Band\"\nFILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                          "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 01:00:00\n"));
    Q_UNUSED(image);
    // The view is never shown in this test, so isVisible would be false whatever the tab did.
    // isVisibleTo tells whether the button would show along with its tab.
    EXPECT_FALSE(tab->replaceQueueButton()->isVisibleTo(tab));
    h.answer(sheet);
    tab->openCueSheet();
    ASSERT_TRUE(h.waitIdle());
    EXPECT_EQ(h.runner().operationMessage(), "Loaded 2 CUE tracks");
    EXPECT_EQ(tab->sheetHeading()->text(), "Album.cue");
    ASSERT_EQ(tab->trackList()->count(), 2);
    EXPECT_EQ(tab->trackList()->item(1)->text(), "02  Two");
    EXPECT_TRUE(tab->replaceQueueButton()->isVisibleTo(tab));
    EXPECT_EQ(h.panels.shown->nameFilters, QStringList{"CUE sheets (*.cue)"});

    EXPECT_FALSE(tab->convertButton()->isEnabled());
    h.answer(h.file("tone.dsf", DsfBytes{}.bytes()));
    tab->inspectDSDFile();
    ASSERT_TRUE(h.waitIdle());
    ASSERT_TRUE(tab->dsdInfo().has_value());
    EXPECT_EQ(h.runner().operationMessage(), "Inspected tone.dsf");
    EXPECT_TRUE(tab->convertButton()->isEnabled());
    const QList<QLabel*> rows = tab->dsdInfoRows()->findChildren<QLabel*>();
    // DSD64 runs at 64 times 44,100 Hz, which is 2,822,400 Hz.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](QLabel* l) { return l->text() == "DSD64 / 2822400 Hz"; }));

    // The name ends in .dsf but the content does not start as a DSF file, so the inspection fails.
    // The history puts the newest entry first, and the tab still points at tone.dsf.
    h.answer(h.file("not.dsf", QByteArrayLiteral("RIFF....")));
    tab->inspectDSDFile();
    ASSERT_TRUE(h.waitIdle());
    EXPECT_EQ(h.runner().operationHistory().front().outcome, Outcome::failed);
    EXPECT_EQ(tab->dsdURL()->toLocalFile(), h.state->folder + "/tone.dsf");

    // The PCM save panel proposes "-PCM.caf" beside the source and allows
    // one type.
    h.answer({});
    tab->convertDSDToPCM();
    ASSERT_TRUE(h.panels.shown.has_value());
    EXPECT_EQ(h.panels.shown->defaultName, "tone-PCM.caf");
    EXPECT_EQ(h.panels.shown->defaultSuffix, "caf");
    EXPECT_EQ(h.panels.shown->startingFolder, h.state->folder);
    // The three entries are the sheet, the good inspection and the failed one; the dismissed save
    // panel adds none.
    EXPECT_EQ(h.runner().operationHistory().size(), 3);
}

// The decode's save panel never proposes the source's own name, and a
// destination that is the source (here both panels answer the source) is
// refused with a sentence that says so.
TEST(ProfessionalSuiteView, DecodingProposesANameThatIsNotTheSourceAndRefusesTheSource)
{
    SuiteHarness h;
    CueCodecsTab* tab = h.view->cueAndCodecs();
    // The plain proposal swaps the extension for "caf". Where that would give the source's own
    // name, "-PCM" is added, and "Loud.CAF" shows that the comparison ignores case.
    const struct {
        const char* source;
        const char* proposed;
    } cases[] = {
        {"tone.wav", "tone.caf"},
        {"tone.caf", "tone-PCM.caf"},
        {"Loud.CAF", "Loud-PCM.caf"},
    };
    for (const auto& c : cases) {
        const QString source = h.file(c.source);
        h.answer(source);
        tab->decodeWithExtendedCodec();
        ASSERT_TRUE(h.panels.shown.has_value()) << c.source;
        // Two panels open during the call, and the harness remembers the later one, so this reads
        // the save panel's proposal.
        EXPECT_EQ(h.panels.shown->defaultName, c.proposed);
        ASSERT_TRUE(h.waitIdle());
        EXPECT_EQ(h.runner().operationHistory().front().outcome, Outcome::failed) << c.source;
        EXPECT_EQ(h.runner().operationMessage(),
            QString::fromUtf8("The file \u201C%1\u201D couldn\u2019t be saved because it is the source itself. "
                              "Choose another name.")
                .arg(QLatin1String(c.source)));
        // The refusal must come before the destination is opened for writing, or the source would
        // already be emptied.
        EXPECT_EQ(readWholeFile(source), QByteArrayLiteral("audio")) << c.source;
    }
}

TEST(ProfessionalSuiteView, OrganizeAndSyncPlansGoWhenTheirSettingsChange)
{
    SuiteHarness h;
    OrganizeSyncTab* tab = h.view->organizeAndSync();
    // With an empty library there is nothing to plan, but undo does not depend on the tracks and
    // stays enabled.
    EXPECT_FALSE(tab->previewPlanButton()->isEnabled());
    EXPECT_TRUE(tab->undoButton()->isEnabled());
    h.addToLibrary({h.file("one.mp3"), h.file("two.mp3")});
    EXPECT_TRUE(tab->previewPlanButton()->isEnabled());

    const QString root = makeScratchFolder(QStringLiteral("organized"));
    h.answer(root);
    tab->previewOrganization();
    ASSERT_TRUE(h.waitIdle());
    ASSERT_TRUE(tab->organizationPreview().has_value()) << h.runner().operationMessage().toStdString();
    EXPECT_TRUE(h.runner().operationMessage().startsWith("Organization preview: 2 planned"));
    ASSERT_FALSE(tab->organizationPlanLines().isEmpty());
    EXPECT_TRUE(tab->organizationPlanLines().front()->text().startsWith("Plan: 2 copy operation(s)"));
    // A plan describes copies made with the old template, so any edit of it must drop the plan and
    // its lines. Otherwise the user could approve something other than what is shown.
    tab->templateField()->setText(tab->templateField()->text() + QStringLiteral("x"));
    EXPECT_FALSE(tab->organizationPreview().has_value());
    EXPECT_TRUE(tab->organizationPlanLines().isEmpty());

    // The panel opens at the first volume in the list. These paths only serve as the proposal; the
    // sync itself goes to the folder given as the answer.
    h.volumes = {QStringLiteral("/media/STICK"), QStringLiteral("/media/OTHER")};
    const QString device = makeScratchFolder(QStringLiteral("device"));
    h.answer(device);
    tab->previewSync();
    EXPECT_EQ(h.panels.shown->startingFolder, "/media/STICK");
    ASSERT_TRUE(h.waitIdle());
    ASSERT_TRUE(tab->syncPreview().has_value()) << h.runner().operationMessage().toStdString();
    EXPECT_EQ(h.runner().operationMessage(), "Sync preview: 2 copy, 0 convert, 0 remove");
    tab->encodingPicker()->setCurrentIndex(2);
    EXPECT_FALSE(tab->syncPreview().has_value());
    // The encoding change dropped the plan, so a new one is made first. Without it the delete
    // toggle would have nothing to discard and its check would pass for free.
    tab->previewSync();
    ASSERT_TRUE(h.waitIdle());
    ASSERT_TRUE(tab->syncPreview().has_value());
    tab->deleteToggle()->click();
    EXPECT_FALSE(tab->syncPreview().has_value());
    EXPECT_TRUE(tab->syncPlanLines().isEmpty());

    // Without a volume the panel opens where it likes.
    h.volumes.clear();
    h.answer({});
    tab->synchronizeLibrary();
    EXPECT_TRUE(h.panels.shown->startingFolder.isEmpty());
}

// The tokens caption keeps its tokens whole with word joiners, which a
// screen reader would read out: its accessible name is the plain text.
TEST(ProfessionalSuiteView, TheTokensCaptionReadsAsPlainText)
{
    SuiteHarness h;
    const QList<QLabel*> labels = h.view->organizeAndSync()->findChildren<QLabel*>();
    // The label is found by the very text it displays, joiners included, so the check on its
    // accessible name cannot land on another label.
    const auto caption = std::find_if(labels.begin(), labels.end(),
        [](QLabel* label) { return label->text() == OrganizeSyncText::tokensCaption(); });
    ASSERT_NE(caption, labels.end());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(*caption);
    ASSERT_TRUE(accessible);
    // The name is compared with plain characters only, so a single joiner left inside a token
    // fails the test.
    EXPECT_EQ(accessible->text(QAccessible::Name),
        "Tokens: {artist}, {albumartist}, {album}, {title}, {genre}, {year}, {disc}, {track}, {track:02}");
}

TEST(ProfessionalSuiteView, HeaderButtonsOpenOnlyWindowsThePresenterHas)
{
    QStringList opened;
    UtilityWindowOpener opener;
    // Records each key asked for and reports success, so the last check proves both which window
    // was requested and that it was requested once.
    opener.open = [&](const QString& key) {
        opened.append(key);
        return true;
    };
    // Only the quick controller has content. Both callbacks are set before the header is built,
    // because its buttons are expected to be in the right state straight after construction.
    opener.hasContent = [](const QString& key) { return key == QStringLiteral("quick-controller"); };
    SuiteHeader header(opener);
    EXPECT_FALSE(header.albumArtWallButton()->isEnabled());
    ASSERT_TRUE(header.quickControllerButton()->isEnabled());
    QTest::mouseClick(header.quickControllerButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"quick-controller"});
}
