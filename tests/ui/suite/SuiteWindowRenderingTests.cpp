/*
 * Draws the suite window in light and dark, empty and filled, at two sizes, and checks each tab
 * for a complete picture, readable text and named controls. The outer test only starts a child
 * process on a private display; the child test does the drawing and skips itself elsewhere. For
 * the filled runs, fill drives the real tabs through the harness, which answers their file panels,
 * and waits for the operation runner after each step.
 */
#include "ui/suite/SuiteRenderChecks.h"
#include "ui/suite/SuiteViewTestSupport.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SecondaryText.h"
#include "ui/suite/CueCodecsTab.h"
#include "ui/suite/SuiteBusyBar.h"
#include "ui/suite/SuiteHeader.h"
#include "ui/suite/SuiteStyle.h"
#include "ui/suite/TagsArtTab.h"

#include "support/DsfBytes.h"
#include "support/DisplayChild.h"
#include "support/RenderChecks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;
using Outcome = VeskProfessionalOperationOutcome;

// Every tab with something to show: a selection and its preflight, a sheet
// and DSD information, both plans; the Overview last, with a history and a
// running operation.
void fill(SuiteHarness& h)
{
    // The empty file is one the organization plan warns about.
    const QStringList paths{
        h.file("01 Intro.mp3"), h.file("02 Theme.flac"), h.file("03 Outro.xyz"), h.file("04 Silence.mp3", {})};
    // The library has to hold the tracks before the tab can select them, and the preflight works
    // on that selection.
    h.addToLibrary(paths);
    TagsArtTab* tags = h.view->tagsAndArt();
    tags->selectAllLibraryTracks();
    tags->preflightSelectedMetadata();
    ASSERT_TRUE(h.waitIdle());

    CueCodecsTab* cue = h.view->cueAndCodecs();
    // The sheet's FILE line names image.flac without a folder, so the file goes beside the sheet.
    h.file("image.flac");
    // The answer is set before the tab opens its panel. The sheet covers three shapes of track: a
    // plain one, one with a pregap (INDEX 00 at 3:58, two seconds before INDEX 01 at 4:00) and one
    // with its own performer.
    h.answer(h.file("Live at the Hall.cue",
        QByteArrayLiteral("TITLE \"Live at the Hall\"\nPERFORMER \"The Band\"\nFILE \"image.flac\" WAVE\n"
                          "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    TITLE \"Second Song\"\n    INDEX 00 03:58:00\n    INDEX 01 04:00:00\n"
                          "  TRACK 03 AUDIO\n    TITLE \"Encore\"\n    PERFORMER \"Guest\"\n    INDEX 01 09:12:37\n")));
    cue->openCueSheet();
    ASSERT_TRUE(h.waitIdle());
    h.answer(h.file("tone.dsf", DsfBytes{}.bytes()));
    cue->inspectDSDFile();
    ASSERT_TRUE(h.waitIdle());

    OrganizeSyncTab* organize = h.view->organizeAndSync();
    h.answer(makeScratchFolder(QStringLiteral("organized")));
    organize->previewOrganization();
    ASSERT_TRUE(h.waitIdle());
    organize->deleteToggle()->click();
    // A file on the device that the sync set does not hold: the plan warns.
    const QString device = makeScratchFolder(QStringLiteral("device"));
    QDir(device).mkpath(QStringLiteral("Vesk Music"));
    QFile stray(device + QStringLiteral("/Vesk Music/Old Song.mp3"));
    if (stray.open(QIODevice::WriteOnly))
        stray.write("old");
    // QFile buffers its writes; closing puts the bytes on disk before the preview looks at the
    // folder.
    stray.close();
    h.answer(device);
    organize->previewSync();
    ASSERT_TRUE(h.waitIdle());

    // Leaves one success and one failure in the history, so both looks of an entry are drawn.
    for (const Outcome outcome : {Outcome::succeeded, Outcome::failed}) {
        const auto id = h.runner().beginOperation(QStringLiteral("Writing physical metadata\u2026"));
        h.runner().finishOperation(*id, outcome, QStringLiteral("Tags: 3 written, 1 failed"));
    }
    // No finishOperation follows: the operation stays at 0.4 while the window is drawn, so a
    // waitIdle after this point would run into its limit.
    const auto id = h.runner().beginOperation(QStringLiteral("Auditing decoded audio\u2026"));
    h.runner().updateOperation(QStringLiteral("02 Theme"), *id, 0.4);
}

// Runs in a child process on a private X display, in the windowing system
// users have.
TEST(SuiteWindowRenderingChild, LightAndDarkEmptyAndFullAtTheMinimumAndRegularSize)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of SuiteWindowRendering.WindowIsDrawnWhole";
    const QSize minimum(ProfessionalSuiteView::kMinimumWidth, ProfessionalSuiteView::kMinimumHeight);
    const QList<std::pair<int, QString>> tabs{{ProfessionalSuiteView::overviewTab, QStringLiteral("overview")},
        {ProfessionalSuiteView::tagsTab, QStringLiteral("tags")}, {ProfessionalSuiteView::cueTab, QStringLiteral("cue")},
        {ProfessionalSuiteView::organizeTab, QStringLiteral("organize")}};
    for (const bool dark : {false, true}) {
        // Set before the window is built and restored only after the harness is gone, so no widget
        // outlives the palette it was drawn with.
        const PaletteScope palette(dark);
        for (const bool full : {false, true}) {
            // A new harness for each combination keeps the empty runs free of what fill leaves
            // behind; filling comes before the window is shown.
            SuiteHarness h;
            if (full)
                fill(h);
            ASSERT_TRUE(h.show());
            // The regular size too, kept as "...-regular".
            for (const QSize size : {minimum, QSize(1080, 780)}) {
                h.view->resize(size);
                // On X11 a resize may take effect only after a round trip through the event loop.
                // The result of the wait is not used, since the next line reports a wrong size
                // with both values.
                waitUntil([&] { return h.view->size() == size; });
                EXPECT_EQ(h.view->size(), size);
                for (const auto& [index, tab] : tabs) {
                    // Names the picture and the trace, for example
                    // "professional-suite-cue-dark-full-regular"; the minimum size has no suffix.
                    const QString name = QStringLiteral("professional-suite-%1-%2-%3%4")
                                             .arg(tab, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                 full ? QStringLiteral("full") : QStringLiteral("empty"),
                                                 size == minimum ? QString() : QStringLiteral("-regular"));
                    SCOPED_TRACE(name.toStdString());
                    h.view->tabs()->setCurrentIndex(index);
                    // Lets the tab change be laid out and painted before anything is measured.
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                    expectDrawn(*h.view, name);
                    expectNothingCutOffAndLegible(*h.view->tabs()->currentWidget(), kSuiteTextChecks);
                    expectEveryControlNamed(*h.view->tabs()->currentWidget());
                }
                // The header and the busy bar do not change with the tab, so once for each size is
                // enough.
                expectNothingCutOffAndLegible(*h.view->header(), kSuiteTextChecks);
                expectNothingCutOffAndLegible(*h.view->busyBar(), kSuiteTextChecks);
            }
        }
    }
}

TEST(SuiteWindowRendering, WindowIsDrawnWhole)
{
    // The filter selects the child test by its suite name, so the two must be renamed together.
    expectChildPassesOnPrivateDisplay(QStringLiteral("SuiteWindowRenderingChild.*"), 180'000);
}

} // namespace
} // namespace vesk
