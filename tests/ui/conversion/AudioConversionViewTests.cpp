/*
 * Drives the conversion view through its buttons, menus and a scripted file chooser, partly with
 * real conversions of WAV files in scratch folders and partly with a batch held mid-run. The usual
 * path is to set the chooser's answer, choose sources and a destination, click, wait until the
 * view is idle and then read its widgets. The views share the converter token of
 * `conversionRuns()`, so a test must leave it free or the next start is refused. Tests that check
 * visibility show the view first, because Qt reports children of a hidden window as not visible.
 */
#include "ConversionTestSupport.h"

#include "ui/conversion/AudioConversionSources.h"
#include "ui/conversion/ConversionStatusLine.h"
#include "ui/conversion/ConversionWindowParts.h"

#include "support/RenderChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// With no calls given, the view works with the real preflight and conversion; tests that must stop
// a worker pass their own.
struct ConverterFixture {
    explicit ConverterFixture(AudioConversionView::Calls calls = {})
        : view(conversionRuns().converter, nullptr, chooser.chooser(), std::move(calls))
    {
        view.resize(760, 650);
    }

    // The choice is applied when this returns, so tests check the view right after it. The answer
    // stays in the chooser until it is replaced or reset.
    void choose(const QStringList& paths)
    {
        chooser.answer = fileURLs(paths);
        view.chooseSourceFiles();
    }
    // Uses the same answer as the sources do, so each must be set just before its own panel opens.
    void chooseDestination(const QString& folder)
    {
        chooser.answer = fileURLs({folder});
        view.chooseDestinationFolder();
    }
    // A click on a disabled button does nothing and the view is then idle at once, so true does
    // not prove that a preflight ran. Callers check the report as well.
    bool runPreflight()
    {
        view.preflightButton()->click();
        return waitUntil([&] { return !view.isBusy(); }) && converterTokenFree();
    }
    // The long limit leaves room for the run over ten thousand listed files further down.
    bool runConversion()
    {
        view.convertButton()->click();
        return waitUntil([&] { return !view.isBusy(); }, std::chrono::seconds(120)) && converterTokenFree();
    }

    QString folder = makeScratchFolder(QStringLiteral("converter"));
    QString output = makeScratchFolder(QStringLiteral("converted"));
    // Must stand before the view, whose initializer asks it for the chooser function.
    ScriptedFileChooser chooser;
    AudioConversionView view;
};

// Goes from nothing chosen to sources only, then to both, and back by Clear, checking at each
// stage which buttons are enabled.
TEST(AudioConversionView, PanelsAndStartRules)
{
    ConverterFixture f;
    EXPECT_FALSE(f.view.preflightButton()->isEnabled());
    EXPECT_FALSE(f.view.convertButton()->isEnabled());
    EXPECT_FALSE(f.view.clearButton()->isEnabled());
    EXPECT_EQ(f.view.countLabel()->text(), "0 files");

    const QStringList files = makeWavFiles(f.folder, 2);
    f.choose({files[1]});
    ASSERT_TRUE(f.chooser.shown);
    EXPECT_EQ(f.chooser.shown->title, "Choose Audio Files");
    EXPECT_TRUE(f.chooser.shown->files && f.chooser.shown->multiple && !f.chooser.shown->folders);
    EXPECT_TRUE(f.chooser.shown->nameFilters.isEmpty());
    EXPECT_EQ(f.view.countLabel()->text(), "1 file");
    EXPECT_TRUE(f.view.clearButton()->isEnabled());
    // Sources alone allow Clear but no start; that also needs a destination.
    EXPECT_FALSE(f.view.preflightButton()->isEnabled());

    f.chooseDestination(f.output);
    EXPECT_EQ(f.chooser.shown->title, "Choose Destination Folder");
    EXPECT_TRUE(!f.chooser.shown->files && f.chooser.shown->folders && !f.chooser.shown->multiple);
    EXPECT_TRUE(f.view.preflightButton()->isEnabled());
    EXPECT_TRUE(f.view.convertButton()->isEnabled());

    // A cancelled panel changes nothing.
    f.chooser.answer.reset();
    f.view.chooseSourceFiles();
    f.view.chooseDestinationFolder();
    EXPECT_EQ(f.view.sources().size(), 1);
    EXPECT_EQ(f.view.destinationFolder(), f.output);

    // Clear empties the list but keeps the destination, so choosing sources again is enough to
    // start.
    f.view.clearButton()->click();
    EXPECT_TRUE(f.view.sources().isEmpty());
    EXPECT_EQ(f.view.destinationFolder(), f.output);
    EXPECT_FALSE(f.view.convertButton()->isEnabled());
}

TEST(AudioConversionView, PickerFollowsTheFormatAndEveryChangeInvalidatesThePreflight)
{
    ConverterFixture f;
    EXPECT_EQ(f.view.options().format.kind, AudioConversionFormat::Kind::alac);
    EXPECT_EQ(f.view.options().pcmBitDepth, 24);
    EXPECT_EQ(f.view.options().aacBitrateKbps, 256);
    f.view.show();
    // Exactly one of the two pickers shows for each format: the bitrate for AAC, the bit depth for
    // the others.
    for (int i = 0; i < f.view.formatMenu()->count(); ++i) {
        f.view.formatMenu()->setCurrentIndex(i);
        const bool aac = f.view.options().format.kind == AudioConversionFormat::Kind::aac;
        EXPECT_EQ(f.view.bitrateMenu()->isVisible(), aac) << i;
        EXPECT_EQ(f.view.bitDepthMenu()->isVisible(), !aac) << i;
    }
    f.view.formatMenu()->setCurrentIndex(0);

    const QStringList files = makeWavFiles(f.folder, 2);
    f.choose(files);
    f.chooseDestination(f.output);
    // Converts once up front, so that there are results which the changes below could wrongly
    // remove.
    ASSERT_TRUE(f.runConversion());
    ASSERT_EQ(f.view.results().size(), 2);

    // Each change removes the report; only new sources remove the results too.
    const std::function<void()> changes[] = {
        [&] { f.view.bitDepthMenu()->setCurrentIndex(0); },
        [&] { f.view.bitrateMenu()->setCurrentIndex(0); },
        [&] { f.view.formatMenu()->setCurrentIndex(4); },
        [&] { f.view.overwriteToggle()->click(); },
        [&] { f.chooseDestination(f.output); }, // the same folder again
    };
    // The changes add up from round to round, and each round needs a new preflight because the
    // change before removed the last one. The bitrate counts as a change even while the format is
    // WAV and its picker is hidden.
    for (const auto& change : changes) {
        ASSERT_TRUE(f.runPreflight());
        ASSERT_TRUE(f.view.preflight());
        EXPECT_TRUE(f.view.preflightBox()->isVisible());
        change();
        EXPECT_FALSE(f.view.preflight());
        EXPECT_FALSE(f.view.preflightBox()->isVisible());
        EXPECT_EQ(f.view.results().size(), 2);
        EXPECT_TRUE(f.view.resultBox()->isVisible());
    }
    // Makes a new report, so that the choice below has one to remove.
    ASSERT_TRUE(f.runPreflight());
    f.choose({files[0]}); // already listed: nothing added, still a new choice
    EXPECT_EQ(f.view.sources().size(), 2);
    EXPECT_FALSE(f.view.preflight());
    EXPECT_TRUE(f.view.results().isEmpty());
    EXPECT_FALSE(f.view.resultBox()->isVisible());
}

TEST(AudioConversionView, ConflictAndOverwriteLinesFromTheRealPreflight)
{
    ConverterFixture f;
    f.view.show();
    const QStringList files = makeWavFiles(f.folder, 1);
    f.choose(files);
    // WAV over itself, with overwrite on: the source would resolve to itself.
    f.chooseDestination(f.folder);
    // The first format is WAV, so Track 1.wav in the source folder is planned onto its own path.
    f.view.formatMenu()->setCurrentIndex(0);
    f.view.overwriteToggle()->click();
    ASSERT_TRUE(f.runPreflight());
    ASSERT_TRUE(f.view.preflight());
    EXPECT_EQ(f.view.preflight()->sourceDestinationConflictCount, 1);
    const auto lines = f.view.preflightBox()->findChildren<ConversionStatusLine*>();
    // The first line is the conflict, the second the overwrite warning. The pointers are used
    // again after the next preflight, so the box must keep its lines and show or hide them, not
    // build new ones.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0]->isVisible());
    EXPECT_TRUE(lines[0]->text().startsWith("1 source file(s) would resolve to themselves."));
    // A conflict blocks only the conversion; the preflight stays available for checking again.
    EXPECT_FALSE(f.view.convertButton()->isEnabled());
    EXPECT_TRUE(f.view.preflightButton()->isEnabled());

    // FLAC into a folder that already holds the name: no conflict, a warning.
    f.chooseDestination(f.output);
    f.view.formatMenu()->setCurrentIndex(4);
    // An empty file will do, since the preflight counts the name as existing. The fifth format is
    // FLAC, so Track 1.wav is planned as Track 1.flac.
    QFile existing(QDir(f.output).filePath("Track 1.flac"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    ASSERT_TRUE(f.runPreflight());
    ASSERT_TRUE(f.view.preflight());
    EXPECT_EQ(f.view.preflight()->existingDestinationCount, 1);
    EXPECT_FALSE(lines[0]->isVisible());
    EXPECT_TRUE(lines[1]->isVisible());
    EXPECT_EQ(lines[1]->text(), "Overwrite is enabled: existing destination files may be replaced.");
    EXPECT_TRUE(f.view.convertButton()->isEnabled());
    // Switches overwrite off again, which makes the warning and the rest of the report out of
    // date.
    f.view.overwriteToggle()->click();
    EXPECT_FALSE(f.view.preflight());
}

TEST(AudioConversionView, CancelMidRunShowsNoResultsAndNoLaterProgress)
{
    // Declared before the fixture, so that it outlives the view that calls it.
    HeldBatch batch;
    ConverterFixture f(batch.calls());
    f.view.show();
    f.choose(makeWavFiles(f.folder, 6));
    f.chooseDestination(f.output);
    f.view.convertButton()->click();
    EXPECT_TRUE(f.view.isBusy());
    EXPECT_TRUE(f.view.cancelButton()->isVisible());
    EXPECT_FALSE(f.view.convertButton()->isVisible());
    // The inputs are locked during a conversion, so the choices cannot change under the running
    // batch.
    EXPECT_FALSE(f.view.chooseFilesButton()->isEnabled());
    EXPECT_FALSE(f.view.formatMenu()->isEnabled());
    ASSERT_TRUE(batch.started.tryAcquire(1, 10'000));
    // The worker is at the first file, but its report may reach the view only after events are
    // processed.
    ASSERT_TRUE(waitUntil([&] { return f.view.currentFile() == "Track 1.wav"; }));
    EXPECT_TRUE(f.view.progressBlock()->isVisible());

    // Cancelled while the worker is still parked, so the cancel is sure to come before any further
    // report.
    f.view.cancelButton()->click();
    batch.proceed.release();
    ASSERT_TRUE(waitUntil([&] { return !f.view.isConverting(); }));
    EXPECT_EQ(f.view.currentFile(), QString());
    EXPECT_EQ(f.view.completedCount(), 0); // the late report did not count
    EXPECT_TRUE(f.view.results().isEmpty());
    EXPECT_FALSE(f.view.resultBox()->isVisible());
    EXPECT_FALSE(f.view.progressBlock()->isVisible());
    EXPECT_TRUE(converterTokenFree());
}

TEST(AudioConversionView, ProgressAfterTheFinishChangesNothing)
{
    HeldBatch batch;
    // Turns off the stop at the first file. This test never releases `proceed`, so a parked worker
    // would keep the view busy until the wait gives up.
    batch.first = false;
    ConverterFixture f(batch.calls());
    f.view.show();
    f.choose(makeWavFiles(f.folder, 3));
    f.chooseDestination(f.output);
    // Convert is the window's default button.
    f.view.activateWindow();
    // Qt gives the keyboard focus only within the active window, and the key press below relies on
    // it.
    QApplication::setActiveWindow(&f.view);
    f.view.formatMenu()->setFocus();
    // Return is pressed on the format menu, not on the button, so the run starts only if the key
    // is passed on to the default button.
    QTest::keyClick(f.view.formatMenu(), Qt::Key_Return);
    EXPECT_TRUE(f.view.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !f.view.isBusy(); }));
    ASSERT_EQ(f.view.results().size(), 3);
    EXPECT_EQ(f.view.completedCount(), 3);
    // The first label found in the box is the headline.
    EXPECT_EQ(f.view.resultBox()->findChild<QLabel*>()->text(), "Converted: 3 \u00b7 Failed: 0");

    // Claims one of three files done; if it were accepted, the count would fall from 3 to 1 and
    // the progress would show again.
    batch.kept(1, 3, QStringLiteral("Track 2.wav"));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view.completedCount(), 3);
    EXPECT_EQ(f.view.currentFile(), QString());
    EXPECT_FALSE(f.view.progressBlock()->isVisible());
}

// At the window's smallest size the result appears below the fold; the
// window scrolls it into sight.
TEST(AudioConversionView, TheResultIsScrolledIntoSightWhenItAppears)
{
    ConverterFixture f;
    f.view.resize(AudioConversionView::kMinimumWidth, AudioConversionView::kMinimumHeight);
    f.view.show();
    // The positions measured below mean nothing until the window is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.view));
    f.choose(makeWavFiles(f.folder, 2));
    f.chooseDestination(f.output);
    ASSERT_TRUE(f.runPreflight());
    QScrollArea* scroll = f.view.scrollArea();
    // The preflight's report must not scroll, so the movement found at the end comes from the
    // result.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(f.runConversion());
    ASSERT_TRUE(f.view.resultBox()->isVisible());
    QWidget* viewport = scroll->viewport();
    const auto inSight = [&] {
        // Moves the box into the viewport's coordinates; the whole box must lie inside, not just
        // its top edge.
        const QRect box(f.view.resultBox()->mapTo(viewport, QPoint()), f.view.resultBox()->size());
        return viewport->rect().contains(box);
    };
    // Waits instead of checking once, as the scrolling may come after the new box is laid out.
    EXPECT_TRUE(waitUntil(inSight));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0); // it was below the fold
}

// A capital's accent is drawn whole in the source list and on the planned
// names' line, in the fixed-width font they show: "Ögon" never reads "Ogon".
TEST(AudioConversionView, AccentsOfTheSourcesAndPlannedNamesAreDrawnWhole)
{
    const QString folder = makeScratchFolder(QStringLiteral("accents"));
    const QString output = makeScratchFolder(QStringLiteral("accents-out"));
    // One recording is copied under both names, so that the pictures differ by the name and not by
    // the audio.
    const QString recording = makeWavFiles(folder, 1).front();
    const auto look = [&](const QString& name) {
        const QString source = QDir(folder).filePath(name + QStringLiteral(".wav"));
        // EXPECT and not ASSERT: an ASSERT returns without a value, which a lambda that returns
        // pictures cannot do.
        EXPECT_TRUE(QFile::copy(recording, source));
        ConverterFixture f;
        f.view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f.view));
        f.choose({source});
        f.chooseDestination(output);
        EXPECT_TRUE(f.runPreflight());
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.view.plannedLine()->isVisible());
        return std::pair{f.view.sourceList()->viewport()->grab().toImage(), f.view.plannedLine()->grab().toImage()};
    };
    const auto [list, line] = look(QStringLiteral("\u00D6gon"));
    const auto [plainList, plainLine] = look(QStringLiteral("Ogon"));
    const int dots = accentPixels(monospacedCaptionFont());
    // With no accent pixels the limits below would be 0 and two equal pictures would pass.
    ASSERT_GT(dots, 0);
    // A tenth of the accent may go missing: with 20 accent pixels, at least 18 must differ. An
    // accent cut off at the top edge would bring the pictures too close together.
    EXPECT_GE(differingPixels(list, plainList), dots * 9 / 10);
    EXPECT_GE(differingPixels(line, plainLine), dots * 9 / 10);
}

TEST(AudioConversionView, AWindowOpenedAgainWaitsForTheClosedWindowsRun)
{
    HeldBatch batch;
    ScriptedFileChooser chooser;
    const QString folder = makeScratchFolder(QStringLiteral("reopen"));
    const QString output = makeScratchFolder(QStringLiteral("reopen-out"));
    const QStringList files = makeWavFiles(folder, 4);
    // Both windows share one chooser, so its answer is set anew before each panel.
    auto fill = [&](AudioConversionView& view) {
        chooser.answer = fileURLs(files);
        view.chooseSourceFiles();
        chooser.answer = fileURLs({output});
        view.chooseDestinationFolder();
    };
    auto first = std::make_unique<AudioConversionView>(conversionRuns().converter, nullptr, chooser.chooser(), batch.calls());
    fill(*first);
    first->convertButton()->click();
    ASSERT_TRUE(batch.started.tryAcquire(1, 10'000));
    // The worker is parked at its first file, so the token stays claimed although its view is
    // gone.
    first.reset(); // the window closes mid-run

    AudioConversionView second(conversionRuns().converter, nullptr, chooser.chooser());
    fill(second);
    // Both clicks are refused without a sign of work: no busy state and no report.
    second.preflightButton()->click();
    EXPECT_FALSE(second.isBusy());
    second.convertButton()->click();
    EXPECT_FALSE(second.isBusy());
    EXPECT_FALSE(second.preflight());

    batch.proceed.release();
    ASSERT_TRUE(converterTokenFree());
    // Refused clicks are not kept for later: a free token starts nothing until the user clicks
    // again.
    EXPECT_FALSE(second.isBusy());
    second.preflightButton()->click();
    EXPECT_TRUE(second.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !second.isBusy(); }));
    ASSERT_TRUE(second.preflight());
    EXPECT_EQ(second.preflight()->readySources, 4);
}

TEST(AudioConversionView, APreflightInvalidatedWhileRunningNeverShowsItsReport)
{
    QSemaphore started;
    QSemaphore proceed;
    AudioConversionView::Calls calls;
    // Puts the real preflight behind two semaphores, so a valid report does come back and the view
    // has to discard it. The captured locals stand before the fixture and outlive its view.
    calls.preflight = [&](const QList<QString>& sources, const QString& folder, const AudioConversionOptions& options) {
        started.release();
        proceed.acquire();
        return AudioBatchConverter::preflight(sources, folder, options);
    };
    ConverterFixture f(calls);
    f.view.show();
    f.choose(makeWavFiles(f.folder, 2));
    f.chooseDestination(f.output);
    f.view.preflightButton()->click();
    ASSERT_TRUE(started.tryAcquire(1, 10'000));
    EXPECT_TRUE(f.view.cancelButton()->isVisible());
    f.view.overwriteToggle()->setChecked(true); // an invalidation while it runs
    // The view is idle at once, while the worker is still parked and holds the token.
    EXPECT_FALSE(f.view.isBusy());
    f.view.preflightButton()->click(); // the invalidated run still holds the token
    EXPECT_FALSE(f.view.isBusy());
    proceed.release();
    ASSERT_TRUE(converterTokenFree());
    // Lets the late report arrive before the checks that it left no trace.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.view.preflight());
    EXPECT_FALSE(f.view.preflightError());
    EXPECT_FALSE(f.view.preflightBox()->isVisible());
}

TEST(AudioConversionView, MoreThanTenThousandChosenFilesAreNotSilentlyLeftOut)
{
    ConverterFixture f;
    f.view.show();
    QStringList chosen = makeWavFiles(f.folder, 2);
    // Fills up to one more than the limit: 2 real files and 9,999 missing ones make 10,001. The
    // real ones come first, so the one left out is a missing file.
    for (int i = 0; chosen.size() < AudioConversionSources::kMaximumSources + 1; ++i)
        chosen.append(QDir(f.folder).filePath(QStringLiteral("missing %1.wav").arg(i)));
    f.choose(chosen);
    EXPECT_EQ(f.view.sources().size(), AudioConversionSources::kMaximumSources);
    EXPECT_TRUE(f.view.notAddedLine()->isVisible());
    EXPECT_EQ(f.view.notAddedLine()->text(), "Only 10,000 files can be converted at once; 1 were not added.");

    f.chooseDestination(f.output);
    // A missing file fails by itself and does not stop the batch: 2 converted and 9,998 failed
    // make the 10,000 listed.
    ASSERT_TRUE(f.runConversion());
    // Every listed file has a result: none is reported as converted unseen.
    EXPECT_EQ(f.view.results().size(), f.view.sources().size());
    EXPECT_EQ(f.view.resultBox()->findChild<QLabel*>()->text(), "Converted: 2 \u00b7 Failed: 9998");
    EXPECT_TRUE(f.view.notAddedLine()->isVisible()); // until the list changes

    f.view.clearButton()->click();
    EXPECT_FALSE(f.view.notAddedLine()->isVisible());
}

} // namespace
} // namespace vesk
