#include "ui/common/ElidedLabel.h"
#include "ui/common/WindowSafeSlider.h"
#include "ui/windows/MiniPlayerArtworkTile.h"
#include "ui/windows/MiniPlayerView.h"

#include "state/AppStateTestSupport.h"

#include "support/RenderChecks.h"
#include "ui/UserInput.h"
#include "playback/PlayerEngine.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::StateHarness;

TEST(MiniPlayerView, ShowsTheCurrentTrackOrTheQueueSize)
{
    struct Case {
        const char* queue;
        std::optional<qsizetype> current;
        const char* title;
        const char* subtitle;
        bool enabled;
    };
    const Case cases[] = {
        {"", std::nullopt, "Vesk", "0 tracks", false},
        {"a", std::nullopt, "Vesk", "1 track", true},
        {"a b", std::nullopt, "Vesk", "2 tracks", true},
        {"a- b-", std::nullopt, "Vesk", "2 tracks", false},
        {"a b", 1, "b", "", true},   // a track's own (empty) subtitle, not the count
    };
    for (const Case& c : cases) {
        StateHarness h;
        h.state->replaceQueue(h.makeQueue(QString::fromLatin1(c.queue)), c.current);
        MiniPlayerView view(*h.state);
        EXPECT_EQ(view.titleLabel()->fullText(), QString::fromLatin1(c.title)) << c.queue;
        EXPECT_EQ(view.subtitleLabel()->fullText(), QString::fromLatin1(c.subtitle)) << c.queue;
        for (QToolButton* button : {view.previousButton(), view.playPauseButton(), view.nextButton()})
            EXPECT_EQ(button->isEnabled(), c.enabled) << c.queue;
        EXPECT_FALSE(view.artworkTile()->showsArtwork());
        EXPECT_EQ(view.artworkTile()->placeholderSymbol(), PlayerSymbol::musicNote);
    }
}

TEST(MiniPlayerView, ControlsDriveTheState)
{
    StateHarness h;
    AppState& state = *h.state;
    state.replaceQueue(h.makeQueue(QStringLiteral("a b- c")), std::nullopt);
    MiniPlayerView view(state);

    // Play/pause with nothing current plays the first available track.
    view.playPauseButton()->click();
    EXPECT_EQ(state.currentIndex(), 0);
    EXPECT_EQ(view.titleLabel()->fullText(), QStringLiteral("a"));
    // Next skips the unavailable entry, and wraps from the last one to the
    // first whatever the repeat mode.
    view.nextButton()->click();
    EXPECT_EQ(state.currentIndex(), 2);
    view.nextButton()->click();
    EXPECT_EQ(state.currentIndex(), 0);
    view.previousButton()->click();
    EXPECT_EQ(state.currentIndex(), 2);

    // The playing state changes the play/pause symbol and the placeholder.
    state.trackEnd().handlePlayingChanged(true);
    EXPECT_EQ(view.playPauseButton()->property("veskSymbol"), QStringLiteral("pause"));
    EXPECT_EQ(view.artworkTile()->placeholderSymbol(), PlayerSymbol::waveformCircle);
    state.trackEnd().handlePlayingChanged(false);
    EXPECT_EQ(view.playPauseButton()->property("veskSymbol"), QStringLiteral("play"));
    EXPECT_EQ(view.artworkTile()->placeholderSymbol(), PlayerSymbol::musicNote);

    // The slider stores the volume and hands it to the engine; the state's
    // volume moves the slider.
    EXPECT_EQ(view.volumeSlider()->maximumValue(), 1.0);
    Q_EMIT view.volumeSlider()->valueEdited(0.0);
    EXPECT_EQ(state.volume(), 0.0f);
    EXPECT_EQ(h.player().composedVolume(), 0.0f);
    Q_EMIT view.volumeSlider()->valueEdited(0.5);
    EXPECT_FLOAT_EQ(state.volume(), 0.5f);
    state.setVolume(0.25f);
    EXPECT_NEAR(view.volumeSlider()->currentValue(), 0.25, 0.001);
}

// The volume goes where the user puts it: a click on the bar sets the value
// under the pointer (not a page's step towards it, nor a run of steps while
// the button is held), and the wheel passes over the slider until it is
// chosen.
TEST(MiniPlayerView, VolumeGoesWhereTheBarIsClicked)
{
    StateHarness h;
    AppState& state = *h.state;
    state.setVolume(0.9f);
    MiniPlayerView view(state);
    view.resize(MiniPlayerView::kWindowWidth, MiniPlayerView::kWindowHeight);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    EXPECT_FALSE(test::turnWheel(view.volumeSlider(), -3));
    EXPECT_FLOAT_EQ(state.volume(), 0.9f);
    for (const double fraction : {0.2, 0.5}) {
        test::clickSlider(view.volumeSlider(), fraction);
        EXPECT_NEAR(state.volume(), fraction, 0.08) << fraction;
        EXPECT_EQ(h.player().composedVolume(), state.volume()) << fraction;
    }
    // Chosen by the click, it takes the wheel.
    const float clicked = state.volume();
    EXPECT_TRUE(test::turnWheel(view.volumeSlider(), -1));
    EXPECT_LT(state.volume(), clicked);
}

TEST(MiniPlayerView, LongTextsAreShortenedAtTheirEnds)
{
    StateHarness h;
    QList<Track> tracks = h.makeQueue(QStringLiteral("a"));
    tracks[0].title = QStringLiteral("A title far too long to fit in the narrow mini player window at all");
    tracks[0].subtitle = QStringLiteral("Artist at the start \u2014 and the album at the very end of the line");
    h.state->replaceQueue(tracks, 0);
    MiniPlayerView view(*h.state);
    view.resize(MiniPlayerView::kWindowWidth, MiniPlayerView::kWindowHeight);
    view.show();
    QApplication::processEvents();
    const QString title = view.titleLabel()->shownText();
    const QString subtitle = view.subtitleLabel()->shownText();
    EXPECT_TRUE(title.endsWith(QStringLiteral("\u2026"))) << title.toStdString();
    EXPECT_TRUE(subtitle.startsWith(QStringLiteral("Artist")) && subtitle.endsWith(QStringLiteral("line"))
        && subtitle.contains(QStringLiteral("\u2026")))
        << subtitle.toStdString();
}

TEST(MiniPlayerView, IsDrawnInLightAndDarkPalettes)
{
    StateHarness h;
    QList<Track> tracks = h.makeQueue(QStringLiteral("a b"));
    tracks[0].title = QStringLiteral("Morning Light");
    tracks[0].subtitle = QStringLiteral("The Quiet Rooms \u2014 Harbour");
    for (const bool empty : {false, true}) {
        h.state->replaceQueue(empty ? QList<Track>() : tracks, empty ? std::nullopt : std::optional<qsizetype>(0));
        for (const bool dark : {false, true}) {
            test::PaletteScope palette(dark);
            MiniPlayerView view(*h.state);
            view.resize(MiniPlayerView::kWindowWidth, MiniPlayerView::kWindowHeight);
            test::expectDrawn(view, QStringLiteral("mini-player") + (empty ? QStringLiteral("-empty") : QString())
                    + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            test::expectShown(view.artworkTile(), "artwork");
            test::expectShown(view.titleLabel(), "title");
            test::expectShown(view.subtitleLabel(), "subtitle");
            test::expectShown(view.volumeSlider(), "volume");
            for (QToolButton* button : {view.previousButton(), view.playPauseButton(), view.nextButton()})
                test::expectShown(button, "transport button");
            // Everything fits inside the window.
            EXPECT_LE(view.volumeSlider()->geometry().right(), view.width());
            EXPECT_LE(view.playPauseButton()->geometry().bottom(), view.height());
        }
    }
}

} // namespace
} // namespace vesk
