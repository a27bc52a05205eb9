/*
 * Draws the batch editor, the track editor and the technical details in light and dark, each
 * nearly empty and filled in, and checks that text is whole and legible and controls are named.
 * The drawing test runs only on the xcb platform, so a second test starts it in a child process on
 * a private display. Semaphores hold background readers back so that a sheet can be drawn while it
 * is still waiting. Each of them must be released, and the thread pool drained, before the block
 * that owns it ends.
 */
#include "ui/library/LibraryManagerViewHarness.h"

#include "ui/library/BatchMetadataEditorView.h"
#include "ui/library/TrackLibraryEditorView.h"
#include "ui/library/TrackTechnicalDetailsView.h"

#include "support/FfmpegTool.h"
#include "support/DisplayChild.h"
#include "support/RenderChecks.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <semaphore>

namespace vesk {
namespace {

using namespace vesk::test;

// Buttons and one-line labels show all of their text (a label that gives up
// its width on purpose aside), and every enabled label with text reads
// clearly on the sheet.
const TextCheckOptions kTextChecks{.ignoredLabelsWidthChecked = false};

// Fills the record widely so the rows of a sheet have something to draw, with a mix of short and
// longer texts, a volume above 1 and fractional times.
LibraryTrackRecord everyField(const QString& path)
{
    LibraryTrackRecord r = makeRecord(path, "Symphony No. 5 in C minor", "Orchestra", "Symphonies", "Classical");
    r.albumArtist = QStringLiteral("Conductor & Orchestra");
    r.composer = "Composer";
    r.lyricist = QStringLiteral("Lyricist");
    r.year = 1808;
    r.originalReleaseDate = QStringLiteral("1808-12-22");
    r.trackNumber = 1;
    r.trackCount = 4;
    r.discNumber = 1;
    r.discCount = 2;
    r.bpm = 108;
    r.work = "Symphony No. 5";
    r.movement = "Allegro con brio";
    r.comment = QStringLiteral("Recorded live.");
    r.lyrics = QStringLiteral("No words.");
    r.barcode = QStringLiteral("0123456789012");
    r.sortTitle = QStringLiteral("Symphony 5");
    r.sortArtist = QStringLiteral("Orchestra");
    r.sortAlbum = QStringLiteral("Symphonies");
    r.isCompilation = true;
    r.rating = 4;
    r.playCount = 12;
    r.customVolume = 1.25;
    r.startTime = 1.5;
    r.endTime = 420.0;
    return r;
}

// Shows the sheet and lets its events run before checking, since layout and painting are not done
// until the window is exposed. A failed ASSERT leaves only this function, so the calling test goes
// on to its next sheet. The name labels every failure inside.
void shoot(QWidget& sheet, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QCoreApplication::processEvents();
    expectDrawn(sheet, name);
    expectNothingCutOffAndLegible(sheet, kTextChecks);
    expectEveryControlNamed(sheet);
}

TEST(LibraryEditorsRenderingChild, SheetsLightAndDarkEmptyAndFull)
{
    // Elsewhere the test skips itself, so an ordinary run on another platform neither draws nor
    // fails here.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of LibraryEditorsRendering.SheetsAreDrawnWhole";
    const QString folder = makeScratchFolder();
    const QString audio = folder + "/Symphony.wav";
    // Makes a real file, three seconds of a stereo 24-bit tone at 48 kHz, so the technical details
    // have true values to show.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-c:a",
        "pcm_s24le", audio}));
    LibraryWindowHarness h({});
    for (const bool dark : {false, true}) {
        // Lives for one pass of the loop, and all sheets of that pass are built and destroyed
        // within it.
        const PaletteScope palette(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QList<LibraryTrackRecord> records = {makeRecord("/m/a.flac", "The Wall"), makeRecord("/m/b.flac", "B")};
        {
            BatchMetadataEditorView empty(records, {});
            EXPECT_EQ(empty.size(), QSize(620, 560));
            shoot(empty, "batch-editor-" + scheme + "-empty");
            BatchMetadataEditorView full(records, {});
            // The second parenthesis is left open on purpose: apply() then fails at once and the
            // error message is part of the picture.
            full.patternField()->setText("^(The) (.*");
            full.replacementField()->setText("$2, $1");
            for (QCheckBox* box : {full.setGenreBox(), full.setComposerBox(), full.setRatingBox()})
                box->setChecked(true);
            full.genreField()->setText("Progressive Rock");
            full.composerField()->setText("Roger Waters");
            // The last of the six rating entries.
            full.ratingField()->setCurrentIndex(5);
            full.apply();
            ASSERT_TRUE(full.errorMessage());
            shoot(full, "batch-editor-" + scheme + "-full");
        }
        {
            TrackLibraryEditorView empty(makeRecord("/m/plain.flac", "Plain"), {});
            shoot(empty, "track-editor-" + scheme + "-empty");
            TrackLibraryEditorView full(everyField(audio), {});
            // Keeps the tag read from finishing, so the sheet is drawn in its reading state.
            std::binary_semaphore release(0);
            full.setTagReader([&](const QString&, std::stop_token) {
                release.acquire();
                return EmbeddedMetadataSnapshot();
            });
            full.readEmbeddedTags();
            shoot(full, "track-editor-" + scheme + "-full");
            // The rows under the fold: rating, play count, volume, times.
            for (QScrollArea* area : full.findChildren<QScrollArea*>())
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            shoot(full, "track-editor-" + scheme + "-full-end");
            // Released before the wait, which could otherwise never end. The wait keeps the reader
            // from outliving the semaphore it refers to.
            release.release();
            QThreadPool::globalInstance()->waitForDone();
        }
        {
            // The record is full here; what is empty is the information, which the loader holds
            // back until after the picture is taken.
            std::binary_semaphore release(0);
            TrackTechnicalDetailsView empty(everyField(audio), h.appState(), nullptr, [&](const QString& path) {
                release.acquire();
                return TrackTechnicalInformation::load(path);
            });
            EXPECT_EQ(empty.size(), QSize(620, 570));
            shoot(empty, "technical-details-" + scheme + "-empty");
            release.release();
            // Without a loader of its own the sheet reads the file made above, and is drawn once
            // the values have arrived.
            TrackTechnicalDetailsView full(everyField(audio), h.appState());
            ASSERT_TRUE(waitUntil([&] { return full.information().has_value(); }));
            shoot(full, "technical-details-" + scheme + "-full");
            // A 204-character file name wraps inside the sheet.
            TrackTechnicalInformation longName = *full.information();
            // Four copies of 50 characters make 200, cut to 199, and ".flac" brings the name to
            // 204. With underscores for spaces there is no word gap to wrap at.
            longName.fileName = QStringLiteral("Live_at_the_Old_Town_Hall_second_night_remastered_").repeated(4).left(199)
                + QStringLiteral(".flac");
            TrackTechnicalDetailsView wrapped(everyField(audio), h.appState(), nullptr,
                [longName](const QString&) { return longName; });
            ASSERT_TRUE(waitUntil([&] { return wrapped.information().has_value(); }));
            shoot(wrapped, "technical-details-" + scheme + "-long-name");
            // The first loader refers to the semaphore in this block, so it has to be done before
            // the block ends.
            QThreadPool::globalInstance()->waitForDone();
        }
    }
}

// Runs the drawing test above in its own process, where the private display lets it get past its
// platform check. Its failures come back as a failure of this test.
TEST(LibraryEditorsRendering, SheetsAreDrawnWhole)
{
    expectChildPassesOnPrivateDisplay(QStringLiteral("LibraryEditorsRenderingChild.*"), 180'000);
}

} // namespace
} // namespace vesk
