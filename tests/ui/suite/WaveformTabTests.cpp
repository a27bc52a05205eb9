/*
 * Tests the waveform view alone with synthetic mouse and wheel events, then the tab around it over
 * a player that really plays. View signals are logged as strings so that their order can be
 * compared; in the tab tests the same events go through to the player. Playback changes
 * asynchronously, so those tests wait for a state and then compare positions with some tolerance.
 * The last test plays nothing and looks only at when the analyze button is enabled.
 */
#include "ui/common/ElidedLabel.h"
#include "ui/common/EmptyStateView.h"
#include "ui/suite/VeskWaveformView.h"
#include "ui/suite/WaveformTab.h"

#include "playback/AudioOutputDeviceSource.h"
#include "state/AppStateTestSupport.h"
#include "suite/ProfessionalSuite.h"
#include "suite/VeskProfessionalSuiteStore.h"
#include "support/RealtimeAlsaOutput.h"
#include "support/ToneFile.h"
#include "playback/PlayerEngine.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace vesk {
namespace {

using namespace vesk::test;

// The longest a single wait may take, not a delay: a wait ends as soon as its condition holds.
constexpr auto kPlaybackTimeout = std::chrono::seconds(20);

// What the view reports, in order: "began", "scrub 25", "ended".
struct ScrubLog {
    // The lambdas capture this, so the log has to stay where it was built for as long as the view
    // reports to it.
    explicit ScrubLog(VeskWaveformView& view)
    {
        QObject::connect(&view, &VeskWaveformView::scrubBegan, [this] { events.append(QStringLiteral("began")); });
        // QString::arg writes a double in its short form, so 25.0 is logged as "scrub 25".
        QObject::connect(&view, &VeskWaveformView::scrubbed,
            [this](double seconds) { events.append(QStringLiteral("scrub %1").arg(seconds)); });
        QObject::connect(&view, &VeskWaveformView::scrubEnded, [this] { events.append(QStringLiteral("ended")); });
    }
    QStringList events;
};

// Sends one wheel event to the middle of the widget. Delivery is synchronous, so its effect on the
// view can be checked on the next line. An angle of 120 is one notch; without `pixels` the angle
// alone decides the step.
void wheel(QWidget& widget, QPoint angle, QPoint pixels = {})
{
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QWheelEvent event(at, widget.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &event);
}

TEST(VeskWaveformView, PressesDragsAndTheWheelReportPositionsInOrder)
{
    VeskWaveformView view;
    view.resize(200, 100);
    ScrubLog log(view);
    // 100 s across 200 pixels makes each pixel half a second, so x 50 is 25 s and x 100 is 50 s.
    view.setEnvelope({{0.2f, 0.8f}, 100, 44'100});
    view.setPositions(50, std::nullopt, std::nullopt);

    // A click without movement: began, the press, the release, ended.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(log.events, QStringList({"began", "scrub 25", "scrub 25", "ended"}));
    EXPECT_FALSE(view.isDragging());

    // A drag past either edge reports 0 or the duration exactly.
    log.events.clear();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 50));
    // A move event names no button of its own; that the left one is held down is told by the
    // buttons argument after it.
    QMouseEvent left(QEvent::MouseMove, QPointF(-30, 50), view.mapToGlobal(QPointF(-30, 50)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &left);
    QMouseEvent right(QEvent::MouseMove, QPointF(260, 50), view.mapToGlobal(QPointF(260, 50)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &right);
    // The release reports its position as the move before it did, hence the second "scrub 100".
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(260, 50));
    EXPECT_EQ(log.events, QStringList({"began", "scrub 50", "scrub 0", "scrub 100", "scrub 100", "ended"}));

    // The wheel reports a step from the given position and nothing else:
    // one notch away from the user on 100 s steps back by 8 × 10 ms.
    log.events.clear();
    wheel(view, QPoint(0, 120));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_EQ(log.events.first(), QStringLiteral("scrub %1").arg(50 - 0.08));
    log.events.clear();
    // The pixels win over the angle: 30 units of 10 ms forward. The step starts from 50 again and
    // not from 49.92, because the view only reports positions and nobody has called setPositions
    // since.
    wheel(view, QPoint(0, -120), QPoint(0, -30));
    EXPECT_EQ(log.events, QStringList({QStringLiteral("scrub %1").arg(50 + 30 * 0.01)}));

    // Without a duration a click still brackets, but reports no position,
    // and the wheel does nothing.
    log.events.clear();
    view.setEnvelope({});
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    wheel(view, QPoint(0, 120));
    EXPECT_EQ(log.events, QStringList({"began", "ended"}));
}

// The tab over an application state that plays in real time.
struct WaveformHarness {
    WaveformHarness()
        : state(std::make_shared<AlsaAudioOutputDeviceSource>())
        , output(kToneFileRate)
        , suite(state.preferences.get())
        , tab(*state.state, suite.store())
    {
        // The tab needs a real layout, since at() turns seconds into pixels by the width of the
        // view.
        tab.resize(980, 600);
        tab.show();
        (void)QTest::qWaitForWindowExposed(&tab);
    }
    // Runs before the members are destroyed, so the tab and the store still exist while the suite
    // shuts down.
    ~WaveformHarness() { suite.shutdown(); }

    AppState& appState() { return *state.state; }

    // Plays the first of `tracks` and analyses it.
    bool playAndAnalyze(const QList<Track>& tracks)
    {
        appState().replaceQueue(tracks, std::nullopt);
        appState().playTrack(0);
        // Progress beyond 0.2 s shows that sound is really running and not merely requested. The
        // analysis takes the current track, so playback has to come first.
        if (!waitUntil([&] { return appState().isPlaying() && appState().progress() > 0.2; }, kPlaybackTimeout))
            return false;
        tab.analyzeCurrentWaveform();
        // The runner also becomes idle after a failed analysis; only the waveform itself tells
        // success.
        return waitUntil([&] { return !suite.store().operations().isBusy(); }, kPlaybackTimeout)
            && tab.waveform().has_value();
    }

    // Where `seconds` of the envelope lie on the view.
    QPoint at(double seconds)
    {
        // Needs an analysed waveform, because it divides by the envelope's duration. The result is
        // cut to a whole pixel, so a click may land slightly before `seconds`.
        VeskWaveformView& view = *tab.waveformView();
        return QPoint(int(seconds / view.envelope().duration * view.width()), view.height() / 2);
    }

    // After the state's harness, which installs the tests' own device table:
    // the default output must be the real-time one.
    StateHarness state;
    RealtimeAlsaOutput output;
    // Declared before the tab, which is built on its store, and therefore destroyed after it.
    ProfessionalSuite suite;
    WaveformTab tab;
};

TEST(WaveformTab, ASilentScrubPausesAndResumesAnAudibleOneAndTheWheelOnlySeek)
{
    WaveformHarness h;
    const QString tone = makeToneFile(h.state.folder, QStringLiteral("tone.flac"), kToneFileRate * 30);
    ASSERT_FALSE(tone.isEmpty());
    ASSERT_TRUE(h.playAndAnalyze({stateTestTrack(tone, true, QStringLiteral("Tone"))}));
    VeskWaveformView& view = *h.tab.waveformView();
    EXPECT_TRUE(view.isVisibleTo(&h.tab));
    EXPECT_EQ(h.tab.waveform()->samples.size(), size_t(WaveformTab::kEnvelopePoints));
    AppState& state = h.appState();

    // Silent: the press pauses, the release seeks and resumes.
    QTest::mousePress(&view, Qt::LeftButton, {}, h.at(12));
    // The press sets this at once, while the pause itself may arrive later and is waited for.
    EXPECT_TRUE(h.tab.resumesAfterSilentScrub());
    ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }, kPlaybackTimeout));
    // Released away from the press, at 20 s instead of 12 s, to show that the last position is the
    // one that counts. The tolerance below allows for playback that has already moved on.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, h.at(20));
    EXPECT_FALSE(h.tab.resumesAfterSilentScrub());
    ASSERT_TRUE(waitUntil([&] { return state.isPlaying(); }, kPlaybackTimeout));
    EXPECT_NEAR(state.progress(), 20, 1.0);

    // Audible, and the wheel whatever the switch says: playback never stops.
    QSignalSpy playing(&state, &AppState::isPlayingChanged);
    // The first click makes scrubbing audible; the one further down makes it silent again before
    // the wheel is used.
    h.tab.audibleScrubToggle()->click();
    QTest::mouseClick(&view, Qt::LeftButton, {}, h.at(5));
    EXPECT_FALSE(h.tab.resumesAfterSilentScrub());
    // Playback was near 20 s, so a position below 7 s can only come from the seek to 5 s.
    ASSERT_TRUE(waitUntil([&] { return state.progress() < 7; }, kPlaybackTimeout));
    h.tab.audibleScrubToggle()->click();
    wheel(view, QPoint(0, -120));
    // Something that must not happen gives no condition to wait for, so a fixed time lets a late
    // pause show up in the spy.
    QTest::qWait(300);
    EXPECT_EQ(playing.count(), 0);
    EXPECT_TRUE(state.isPlaying());

    // A scrub while paused seeks but does not start playback.
    state.togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return !state.isPlaying(); }, kPlaybackTimeout));
    // The switch is on silent again, the mode that resumes after a release; here there was no
    // playback to resume.
    QTest::mouseClick(&view, Qt::LeftButton, {}, h.at(25));
    ASSERT_TRUE(waitUntil([&] { return std::abs(state.progress() - 25) <= 1.0; }, kPlaybackTimeout));
    QTest::qWait(300);
    EXPECT_FALSE(state.isPlaying());
    EXPECT_NEAR(state.progress(), 25, 1.0);
}

TEST(WaveformTab, MarkersShowOnTheViewAndClearAndACueTrackMapsThroughItsSegment)
{
    WaveformHarness h;
    const QString tone = makeToneFile(h.state.folder, QStringLiteral("image.flac"), kToneFileRate * 30);
    ASSERT_FALSE(tone.isEmpty());
    Track segment = stateTestTrack(tone, true, QStringLiteral("Second Song"));
    // Both tracks play the same file, so they need ids of their own, made from the cue number and
    // the start.
    segment.id = tone + QStringLiteral("#cue=2:10.000000");
    // Cuts 10 s to 25 s out of a 30 s file, which makes a track of 15 s.
    segment.segmentStart = 10;
    segment.segmentEnd = 25;
    Track last = stateTestTrack(tone, true, QStringLiteral("Third Song"));
    last.id = tone + QStringLiteral("#cue=3:25.000000");
    // Without an end the segment runs to the end of the file.
    last.segmentStart = 25;
    ASSERT_TRUE(h.playAndAnalyze({segment, last}));
    AppState& state = h.appState();
    VeskWaveformView& view = *h.tab.waveformView();
    EXPECT_EQ(h.tab.titleLabel()->fullText(), QStringLiteral("Second Song"));
    EXPECT_EQ(h.tab.loopALabel()->text(), QStringLiteral("A \u2014"));
    EXPECT_EQ(h.tab.loopBLabel()->text(), QStringLiteral("B \u2014"));

    // The envelope is the track's segment, counted from its start as the
    // track's position and markers are.
    EXPECT_NEAR(h.tab.waveform()->duration, 15, 0.01);
    EXPECT_EQ(h.tab.durationLabel()->text(), QStringLiteral("Duration 00:15.000"));
    EXPECT_NEAR(view.progress(), state.progress(), 0.001);
    h.tab.setAButton()->click();
    ASSERT_TRUE(state.abLoopStart());
    EXPECT_EQ(view.loopA(), *state.abLoopStart());
    // The exact time depends on how long the analysis took, so only the part that holds for the
    // first ten seconds is compared.
    EXPECT_TRUE(h.tab.loopALabel()->text().startsWith(QStringLiteral("A 00:0")));
    h.tab.audibleScrubToggle()->click();
    QTest::mouseClick(&view, Qt::LeftButton, {}, h.at(8));
    ASSERT_TRUE(waitUntil([&] { return state.progress() > 7.5 && state.progress() < 9; }, kPlaybackTimeout));
    h.tab.setBButton()->click();
    ASSERT_TRUE(state.abLoopEnd());
    EXPECT_EQ(view.loopB(), *state.abLoopEnd());

    h.tab.clearButton()->click();
    EXPECT_FALSE(state.abLoopStart() || state.abLoopEnd());
    EXPECT_FALSE(view.loopA() || view.loopB());
    EXPECT_EQ(h.tab.loopALabel()->text(), QStringLiteral("A \u2014"));
    // The loop has to be gone from the player too, not just from the application state.
    EXPECT_FALSE(h.state.player().abLoopStart());

    // The next segment of the same image lies 15 s further on the envelope
    // that stays; a seek there lands back in that track's own time.
    state.playTrack(1);
    ASSERT_TRUE(waitUntil([&] { return state.currentIndex() == 1 && state.progress() > 0.2; }, kPlaybackTimeout));
    // The envelope still begins at 10 s of the file and this track at 25 s, so its own time lies
    // 15 s further along the view.
    EXPECT_NEAR(view.progress(), state.progress() + 15, 0.001);
    // 17 s on the envelope less the offset of 15 s is 2 s into the track; the upper bound leaves
    // room for playback to run on.
    h.tab.seekFromWaveform(17);
    EXPECT_TRUE(waitUntil([&] { return state.progress() > 1.8 && state.progress() < 3; }, kPlaybackTimeout));
}

TEST(WaveformTab, AnalysisNeedsALocalCurrentTrackAndAnIdleSuite)
{
    StateHarness state;
    ProfessionalSuite suite(state.preferences.get());
    WaveformTab tab(*state.state, suite.store());
    EXPECT_EQ(tab.titleLabel()->fullText(), QStringLiteral("No current track"));
    EXPECT_FALSE(tab.analyzeButton()->isEnabled());
    EXPECT_TRUE(tab.emptyState()->isVisibleTo(&tab));
    // The marker buttons do not depend on a current track, unlike the analyze button.
    EXPECT_TRUE(tab.setAButton()->isEnabled() && tab.clearButton()->isEnabled());

    state.state->replaceQueue(state.makeQueue(QStringLiteral("a")), 0);
    EXPECT_TRUE(tab.analyzeButton()->isEnabled());
    const auto id = suite.store().operations().beginOperation(QStringLiteral("Writing physical metadata\u2026"));
    EXPECT_FALSE(tab.analyzeButton()->isEnabled());
    // Finished before the stream is queued, so that the disabled button below is due to the stream
    // and not to a busy runner.
    suite.store().operations().finishOperation(*id, VeskProfessionalOperationOutcome::succeeded, QString());
    Track stream = stateTestTrack(state.folder + QStringLiteral("/a.flac"), true, QStringLiteral("Radio"));
    // The helper builds a track for a local path; replacing the URL is what makes it remote.
    stream.url = QUrl(QStringLiteral("https://radio.example/stream"));
    stream.id = stream.url.toString();
    state.state->replaceQueue({stream}, 0);
    EXPECT_FALSE(tab.analyzeButton()->isEnabled());
    // No WaveformHarness does this here, so the suite is shut down by hand while the tab still
    // exists.
    suite.shutdown();
}

} // namespace
} // namespace vesk
