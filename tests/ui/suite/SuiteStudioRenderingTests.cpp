/*
 * Draws the suite window's studio and waveform tabs at its minimum size, light and dark, empty and
 * full, and checks each picture as well as the texts on each page. The two fill functions bring a
 * fresh harness into its full state through the engine and the application state, waiting for each
 * asynchronous step before the next. The drawing test runs only on an X display; a second test
 * starts it as a child process on a private one and passes if the child does.
 */
#include "ui/studio/StageMeterRow.h"
#include "ui/studio/StudioEngineTab.h"
#include "ui/suite/SuiteRenderChecks.h"
#include "ui/suite/SuiteViewTestSupport.h"
#include "ui/suite/WaveformTab.h"

#include "playback/AudioOutputDeviceSource.h"
#include "studio/VeskStudioAudioEngine.h"
#include "support/DisplayChild.h"
#include "support/ToneFile.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// An upper limit for each wait, not a delay: a wait ends as soon as its condition holds.
constexpr auto kEngineTimeout = std::chrono::seconds(30);
const QString kOverdrive = QStringLiteral("http://drobilla.net/plugins/mda/Overdrive");

// A studio queue of two files, a plug-in in slot 1 and bypassed, and
// levels with the input's left channel clipping.
void fillStudio(SuiteHarness& h)
{
    // The ASSERT macros leave the function with a bare return, so both fill functions must return
    // void.
    VeskStudioAudioEngine& engine = h.suite->studioEngine();
    StudioEngineTab& tab = *h.view->studioEngine();
    const QString one = makeToneFile(h.state->folder, QStringLiteral("01 Intro.flac"), kToneFileRate * 3);
    const QString two = makeToneFile(h.state->folder, QStringLiteral("02 Theme.flac"), kToneFileRate * 4);
    h.appState().replaceQueue({stateTestTrack(one, true, QStringLiteral("01 Intro")),
                                  stateTestTrack(two, true, QStringLiteral("02 Theme"))},
        0);
    bool loaded = false;
    // Connected before the load starts, so that a load which finishes early is still seen.
    QObject::connect(&engine, &VeskStudioAudioEngine::queueLoadFinished, [&] { loaded = true; });
    tab.loadStudioQueue();
    ASSERT_TRUE(waitUntil([&] { return loaded; }, kEngineTimeout));
    bool selected = false;
    QObject::connect(&engine.effectSlots(), &VeskStudioEffectSlots::slotChangeFinished, [&] { selected = true; });
    engine.selectEffect(0, kOverdrive);
    ASSERT_TRUE(waitUntil([&] { return selected; }, kEngineTimeout));
    // Bypass is clicked only once the slot change has finished. Index 0 here is the slot 1 of the
    // comment above.
    tab.bypassButton(0)->click();
    // Levels are set on the rows directly, so nothing has to play. Only the first group goes above
    // 1.0, at 1.12, and carries the true flag.
    tab.meterRow(0)->setLevels({0.4f, 1.0f, 1.12f, true}, {0.2f, 0.5f, 0.52f, false});
    tab.meterRow(1)->setLevels({0.3f, 0.7f, 0.72f, false}, {0.2f, 0.45f, 0.46f, false});
    tab.meterRow(2)->setLevels({0.3f, 0.7f, 0.72f, false}, {0.2f, 0.45f, 0.46f, false});
}

// An analysed track, paused at its position with both loop markers set.
void fillWaveform(SuiteHarness& h)
{
    AppState& state = h.appState();
    const QString tone = makeToneFile(h.state->folder, QStringLiteral("Sine Study.flac"), kToneFileRate * 8);
    state.replaceQueue({stateTestTrack(tone, true, QStringLiteral("Sine Study"))}, std::nullopt);
    state.playTrack(0, false);
    // The last step sets no marker: it leaves the position at 3.25, between the markers at 2.0 and
    // 5.5.
    for (const auto& step : {std::pair{2.0, 'A'}, std::pair{5.5, 'B'}, std::pair{3.25, ' '}}) {
        const double seconds = step.first;
        const char mark = step.second;
        state.seek(seconds);
        // The marker calls take no position of their own, so the seek must have arrived, to within
        // 0.01, before they are made.
        ASSERT_TRUE(waitUntil([&] { return std::abs(state.progress() - seconds) < 0.01; }, kEngineTimeout))
            << state.progress();
        if (mark == 'A')
            state.setABLoopStart();
        else if (mark == 'B')
            state.setABLoopEnd();
    }
    h.view->waveform()->analyzeCurrentWaveform();
    ASSERT_TRUE(h.waitIdle());
    ASSERT_TRUE(h.view->waveform()->waveform());
}

// Two palettes times two fill states give four harnesses with three pictures each: both tabs and
// the lower studio sections, twelve in all.
TEST(SuiteStudioRenderingChild, StudioAndWaveformTabsLightAndDarkEmptyAndFull)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of SuiteStudioRendering.TabsAreDrawnWhole";
    const QSize minimum(ProfessionalSuiteView::kMinimumWidth, ProfessionalSuiteView::kMinimumHeight);
    for (const bool dark : {false, true}) {
        // Outlives the harness made inside it, so the window is built, drawn and destroyed under
        // one palette.
        const PaletteScope palette(dark);
        for (const bool full : {false, true}) {
            SuiteHarness h(std::make_shared<AlsaAudioOutputDeviceSource>());
            if (full) {
                // The studio comes first, because fillWaveform replaces the application's two-file
                // queue with a single track.
                fillStudio(h);
                fillWaveform(h);
            }
            ASSERT_TRUE(h.show());
            h.view->resize(minimum);
            // The result is left to the next line, which reports both sizes if they differ.
            waitUntil([&] { return h.view->size() == minimum; });
            EXPECT_EQ(h.view->size(), minimum);
            for (const auto& [index, tab] : {std::pair{int(ProfessionalSuiteView::studioTab), QStringLiteral("studio")},
                     std::pair{int(ProfessionalSuiteView::waveformTab), QStringLiteral("waveform")}}) {
                const QString name = QStringLiteral("professional-suite-%1-%2-%3")
                                         .arg(tab, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                             full ? QStringLiteral("full") : QStringLiteral("empty"));
                SCOPED_TRACE(name.toStdString());
                h.view->tabs()->setCurrentIndex(index);
                // The second round handles events that the first one posted, such as layout work
                // after the tab change.
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                expectDrawn(*h.view, name);
                expectNothingCutOffAndLegible(*h.view->tabs()->currentWidget(), kSuiteTextChecks);
            }
            // The studio tab scrolls: its lower sections, as they are drawn
            // when scrolled to the end.
            h.view->tabs()->setCurrentIndex(ProfessionalSuiteView::studioTab);
            auto* scroll = qobject_cast<QScrollArea*>(h.view->tabs()->currentWidget());
            ASSERT_TRUE(scroll);
            // Pictures only: the text check above already took in the whole scrolled page.
            scroll->ensureWidgetVisible(h.view->studioEngine()->meterRow(2));
            QCoreApplication::processEvents();
            expectDrawn(*h.view,
                QStringLiteral("professional-suite-studio-%1-%2-lower")
                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                        full ? QStringLiteral("full") : QStringLiteral("empty")));
        }
    }
}

TEST(SuiteStudioRendering, TabsAreDrawnWhole)
{
    // The pattern matches the child suite but not this test, so the child process doesn't start
    // another child.
    expectChildPassesOnPrivateDisplay(QStringLiteral("SuiteStudioRenderingChild.*"), 180'000);
}

} // namespace
} // namespace vesk
