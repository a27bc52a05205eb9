/*
 * Draws the podcasts window and the sheet for adding a feed on a real X11 platform, and checks
 * that they are drawn, that texts are legible and not cut off, and that controls are named. The
 * entry point is WindowIsDrawnWhole, which runs the child test on a private display; started on
 * another platform, the child skips itself. The child goes through light and dark, an empty and a
 * full window, and two sizes, and fill() prepares the full state. A stalled media server holds a
 * download and a playing episode in progress while the window is drawn.
 */
#include "ui/podcasts/PodcastsWindowTestSupport.h"

#include "ui/podcasts/AddPodcastFeedView.h"
#include "ui/podcasts/PodcastBottomPanel.h"

#include "ui/common/ElidedLabel.h"

#include "support/LoopbackHttpServer.h"
#include "support/DisplayChild.h"
#include "support/RenderChecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// A media server that never finishes an answer, so a download stays running.
LoopbackHttpServer& stalledMediaServer()
{
    // Created on first use and kept until the process ends, so it outlives each harness whose
    // download or playback still waits on it.
    static LoopbackHttpServer server(
        [](LoopbackHttpServer::Connection& connection) { connection.pause(std::chrono::seconds(50)); }, 16,
        std::chrono::seconds(55));
    return server;
}

// Subscriptions with long and short titles, played and unplayed episodes,
// one downloaded and one downloading, an audit report and an episode playing.
void fill(PodcastsHarness& h)
{
    // The folder has to exist before the two files are written. Episode "e2" will refer to the
    // first; nothing refers to the second, so the audit has an orphan to report.
    QDir().mkpath(h.downloadsFolder());
    const QString kept = writeFile(h.downloadsFolder() + QStringLiteral("/kept.mp3"), 120'000);
    writeFile(h.downloadsFolder() + QStringLiteral("/stray-episode.mp3"), 40'000);
    QList<PodcastEpisode> episodes{
        podcastEpisode(QStringLiteral("e1"), QStringLiteral("How sound reaches the ear"), false,
            QStringLiteral("A walk through the outer, middle and inner ear, with <b>no</b> markup shown as markup."),
            std::nullopt, stalledMediaServer().url(QStringLiteral("/e1.mp3")).toString()),
        podcastEpisode(QStringLiteral("e2"), QStringLiteral("Tape machines and their quirks"), true,
            QStringLiteral("Wow, flutter and the hiss we learned to love."), kept),
        podcastEpisode(QStringLiteral("e3"), QStringLiteral("Live from the archive"), false, QStringLiteral("Still arriving."),
            std::nullopt, stalledMediaServer().url(QStringLiteral("/e3.mp3")).toString()),
        podcastEpisode(QStringLiteral("e4"),
            QStringLiteral("An episode whose title is long enough to need a second line in the table at the window's "
                           "regular size"),
            false),
    };
    // A title of two lines above its summary.
    episodes.append(podcastEpisode(QStringLiteral("e5"),
        QStringLiteral("Episode 5: a long conversation about microphones, rooms and the people who record in them"),
        false, QStringLiteral("Summary of episode 5.")));
    // Fills the list up to 14 episodes; of these nine, 6, 9 and 12 are played.
    for (int i = 6; i <= 14; ++i)
        episodes.append(podcastEpisode(QStringLiteral("e%1").arg(i), QStringLiteral("Episode %1").arg(i), i % 3 == 0,
            QStringLiteral("Summary of episode %1.").arg(i)));
    // Kept in a variable because its id and title are needed again below, after the store has been
    // given the list.
    const PodcastSubscription main =
        // A feed of this machine may send its downloads to this machine.
        podcastSubscription(QStringLiteral("Listening Closely"), stalledMediaServer().url(QStringLiteral("/feed")).toString(),
            episodes, QStringLiteral("Ada Sound"));
    h.store().setSubscriptions({main,
        podcastSubscription(QStringLiteral("Night Radio"), QStringLiteral("https://night.example/rss"),
            {podcastEpisode(QStringLiteral("n1"), QStringLiteral("N1"), true)}),
        podcastSubscription(QStringLiteral("Field Recordings"), QStringLiteral("https://field.example/rss"),
            {podcastEpisode(QStringLiteral("f1"), QStringLiteral("F1"))}, QStringLiteral("The Field"))});
    // The server never completes the answer, so "e3" stays in the downloading state.
    h.store().downloadEpisode(main.id, QStringLiteral("e3"));
    // "e2" is downloaded and "e1" is not, so the bar appears with its Download button still
    // enabled.
    h.view->setSelectedEpisodeIDs({QStringLiteral("e1"), QStringLiteral("e2")});
    h.view->startStorageAudit();
    // The result is not checked here; a missing report shows up later, when the test expects the
    // audit summary to be visible.
    waitUntil([&] { return h.view->storageAudit().has_value(); });
    h.state.sessionServices->restoresQueue = true;
    // The first episode is "e1", whose media also comes from the stalled server, so it keeps
    // playing and Stop Podcast stays visible.
    h.state.state->sessions().playPodcastEpisode(episodes[0], main.title);
    EXPECT_TRUE(h.appState().isStreamingPodcast()) << h.appState().errorMessage().value_or(QString()).toStdString();
}

// No label or button shows less than its text needs (elided labels shorten
// on purpose), and every enabled text reads at 4.5:1 or more on the window.
const TextCheckOptions kTextChecks{.skipElidedLabels = true, .skipEmptyTexts = true};

// Eight drawings of the window, from two palettes, two states and two sizes, and one of the sheet
// for each palette.
TEST(PodcastsWindowRenderingChild, LightAndDarkEmptyAndFullAtBothSizes)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of PodcastsWindowRendering.WindowIsDrawnWhole";
    // The addresses used by fill() come from this server, so there is no point in going on if it
    // does not listen.
    ASSERT_TRUE(stalledMediaServer().isListening());
    for (const bool dark : {false, true}) {
        // Declared before the harness and the sheet, so it is destroyed after both and covers
        // their whole life.
        const PaletteScope palette(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const bool full : {false, true}) {
            PodcastsHarness h;
            if (full)
                fill(h);
            else
                h.store().setSubscriptions({});
            const QString name = QStringLiteral("podcasts-%1-%2").arg(look, full ? QStringLiteral("full") : QStringLiteral("empty"));
            for (const QSize size : {QSize(980, 640), QSize(PodcastsView::kMinimumWidth, PodcastsView::kMinimumHeight)}) {
                const bool minimum = size.width() == PodcastsView::kMinimumWidth;
                SCOPED_TRACE(name.toStdString() + (minimum ? " minimum" : ""));
                h.view->resize(size);
                ASSERT_TRUE(h.show());
                // A window system may apply a resize later than it was asked for. The wait's own
                // result is ignored, as the comparison below reports a wrong size with its
                // numbers.
                waitUntil([&] { return h.view->size() == size; });
                QCoreApplication::processEvents();
                EXPECT_EQ(h.view->size(), size);
                // The name tells the variants apart, for example "podcasts-dark-full-minimum".
                expectDrawn(*h.view, name + (minimum ? QStringLiteral("-minimum") : QString()));
                expectNothingCutOffAndLegible(*h.view, kTextChecks);
                expectEveryControlNamed(*h.view);
                // These parts depend on the selection, the audit and the playback set up by
                // fill(), so an empty window has nothing to show for them.
                if (full) {
                    expectShown(h.view->episodeTable(), "episode table");
                    expectShown(h.view->bottomPanel()->summaryRow(), "audit summary");
                    expectShown(h.view->bottomPanel()->stopPodcastButton(), "Stop Podcast");
                    expectShown(h.view->bottomPanel()->downloadButton(), "Download");
                }
            }
            h.view->hide();
        }
        // The address lacks a scheme, so the click on subscribe is refused and the sheet stays
        // open with its error, the state that needs the most room.
        AddPodcastFeedView sheet(QStringLiteral("feeds.example/show"), std::nullopt, [](const QUrl&) {});
        sheet.show();
        sheet.subscribeButton()->click(); // refused: the message shows under the field
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.width(), AddPodcastFeedView::kWidth);
        expectDrawn(sheet, QStringLiteral("add-feed-") + look);
        expectNothingCutOffAndLegible(sheet, kTextChecks);
        expectEveryControlNamed(sheet);
    }
}

// Starts the child test by its name pattern, so renaming the child suite means changing this
// pattern and the skip message too.
TEST(PodcastsWindowRendering, WindowIsDrawnWhole)
{
    expectChildPassesOnPrivateDisplay(QStringLiteral("PodcastsWindowRenderingChild.*"), 120'000);
}

} // namespace
} // namespace vesk
