// The podcasts window's state object, driven without a widget.

#include "ui/podcasts/PodcastsWindowTestSupport.h"

#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

namespace vesk {
namespace {

using namespace vesk::test;
using Item = PodcastEpisodeActions::MenuItem;

// Turns "a c" into the set {a, c}. Empty parts are skipped, so "" gives an empty set and not a set
// holding one empty id.
QSet<QString> ids(const char* spaced)
{
    QSet<QString> set;
    for (const QString& id : QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        set.insert(id);
    return set;
}

TEST(PodcastsViewState, TheSelectedSubscriptionFollowsTheList)
{
    PodcastsStateHarness h;
    PodcastsViewState& window = *h.window;
    // The title also names the feed's host, so the three shows have different feeds. Each has an
    // episode "1", which the step that sets a played flag needs.
    const auto show = [](const char* title) {
        return podcastSubscription(QString::fromLatin1(title), QStringLiteral("https://") + QString::fromLatin1(title)
            + QStringLiteral(".example/f"), {podcastEpisode(QStringLiteral("1"), QStringLiteral("One"))});
    };
    // Built once and reused, so each show keeps its id from step to step and the expected
    // selections can be given by id.
    const PodcastSubscription a = show("a"), b = show("b"), c = show("c");
    int listChanges = 0;
    QObject::connect(&window, &PodcastsViewState::subscriptionsChanged, [&] { ++listChanges; });

    struct Case {
        const char* what;
        std::function<void()> change;
        std::optional<QUuid> selected;
    };
    // The steps run in order on one window, and each starts from the selection the one before it
    // left. "stays cleared", for example, means something only right after "cleared"; a moved step
    // would need new expectations.
    for (const Case& step : std::vector<Case>{
             {"a list: its first", [&] { h.store().setSubscriptions({a, b, c}); }, a.id},
             {"a chosen one", [&] { window.selectSubscription(c.id); }, c.id},
             {"stays while the list changes around it", [&] { h.store().setSubscriptions({b, c}); }, c.id},
             {"gone: the first left", [&] { h.store().removeSubscriptions({c.id}); }, b.id},
             {"cleared", [&] { window.selectSubscription(std::nullopt); }, std::nullopt},
             // A change inside the list (a played flag) keeps a cleared selection cleared.
             {"stays cleared", [&] { h.store().updateEpisode(b.id, QStringLiteral("1"), true); }, std::nullopt},
             {"a new list: its first", [&] { h.store().setSubscriptions({c, a}); }, c.id},
             {"no list: none", [&] { h.store().setSubscriptions({}); }, std::nullopt},
         }) {
        step.change();
        EXPECT_EQ(window.selectedSubscriptionID(), step.selected) << step.what;
        // Checks the subscription that is looked up as well as the stored id, so a selection can't
        // go on naming a show that has left the list.
        EXPECT_EQ(window.selectedSubscription() ? std::optional(window.selectedSubscription()->id) : std::nullopt,
            step.selected)
            << step.what;
    }
    // Six of the eight steps change the list: four calls of setSubscriptions, one removal and one
    // played flag. The two calls of selectSubscription must not be reported as list changes.
    EXPECT_EQ(listChanges, 6);
}

TEST(PodcastsViewState, ChoosingShownRowsKeepsHiddenOnesOnlyWhenExtending)
{
    PodcastsStateHarness h;
    struct Case {
        const char* before;
        const char* shown;
        const char* chosen;
        bool extending;
        const char* after;
    };
    // When extending, the result is the old selection without the shown rows, plus the chosen
    // ones. For "a c" with "b c" shown and "b" chosen, "a" is hidden and stays, "c" was shown but
    // not chosen and goes, and "b" joins: "a b". Without extending, the chosen rows alone remain.
    for (const Case& c : {
             Case{"a b c", "a b c", "b", false, "b"},
             Case{"a c", "b c", "b", false, "b"},          // a plain click drops what the search hides
             Case{"a c", "b c", "b", true, "a b"},         // Ctrl or Shift keeps it
             Case{"a c", "b c", "", true, "a"},
             Case{"", "a b", "a b", true, "a b"},
         }) {
        h.window->setSelectedEpisodeIDs(ids(c.before));
        h.window->chooseShownEpisodes(ids(c.shown), ids(c.chosen), c.extending);
        EXPECT_EQ(h.window->selectedEpisodeIDs(), ids(c.after))
            << c.before << " / " << c.shown << " / " << c.chosen << " / " << c.extending;
    }
}

TEST(PodcastsViewState, WhatTheBarsOfferFollowsTheSelection)
{
    PodcastsStateHarness h;
    PodcastsViewState& window = *h.window;
    // The file is really written, so that "d" counts as downloaded.
    const QString file = writeFile(QDir(h.dataHome).filePath(QStringLiteral("d.mp3")));
    const PodcastSubscription show = podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"),
        {podcastEpisode(QStringLiteral("a"), QStringLiteral("A")),
            podcastEpisode(QStringLiteral("d"), QStringLiteral("D"), false, QString(), file)});
    struct Case {
        const char* what;
        QList<PodcastSubscription> list;
        const char* selected;
        bool refresh, selection, download;
    };
    // With no subscription, a selected id counts for nothing. With one, even "x", which names no
    // episode, counts as a selection, but Download looks at the episodes themselves and stays off.
    // Subscribing and importing are offered in all cases.
    for (const Case& c : {
             Case{"nothing subscribed", {}, "a", false, false, false},
             Case{"nothing selected", {show}, "", true, false, false},
             Case{"a downloadable episode", {show}, "a d", true, true, true},
             Case{"a downloaded one alone", {show}, "d", true, true, false},
             Case{"ids of no episode", {show}, "x", true, true, false},
         }) {
        // The list goes first: it makes the window select the show to which the episode ids then
        // belong.
        h.store().setSubscriptions(c.list);
        window.setSelectedEpisodeIDs(ids(c.selected));
        EXPECT_TRUE(window.canSubscribe()) << c.what;
        EXPECT_TRUE(window.canImport()) << c.what;
        EXPECT_EQ(window.canRefresh(), c.refresh) << c.what;
        EXPECT_EQ(window.hasEpisodeSelection(), c.selection) << c.what;
        EXPECT_EQ(window.canDownloadSelection(), c.download) << c.what;
    }
}

// Serves episodes whose body comes half at once and the rest only once
// released: a download that runs for as long as a test needs. "/feed" is a
// feed listing episodes "d" and "e" (titled "D" and "E") at "/d.mp3" and
// "/e.mp3"; "/gone" answers 404.
class HeldEpisodes {
    // Before the server, so that it outlives the server's connection threads.
    std::atomic<bool> m_released = false;

public:
    // The handler runs on the server's connection threads while the test's own thread holds and
    // releases, so the flag between them is atomic. Any target other than "/gone" and "/feed" is
    // answered as an episode.
    LoopbackHttpServer server{[this](LoopbackHttpServer::Connection& connection) {
        const QByteArray target = connection.request().target;
        if (target == "/gone") {
            connection.send(LoopbackHttpServer::head(404, {{"Content-Length", "0"}}));
            return;
        }
        // The feed is put together per request because its enclosure addresses need the server's
        // own address. The guids are the ids that the tests give their episodes.
        if (target == "/feed") {
            QByteArray feed = "<rss><channel><title>Show</title>";
            for (const QByteArray& id : {QByteArrayLiteral("d"), QByteArrayLiteral("e")})
                feed += "<item><guid>" + id + "</guid><title>" + id.toUpper() + "</title><enclosure url=\""
                    + server.url(QString::fromLatin1("/" + id + ".mp3")).toEncoded() + "\" type=\"audio/mpeg\"/></item>";
            feed += "</channel></rss>";
            connection.send(LoopbackHttpServer::head(200, {{"Content-Length", QByteArray::number(feed.size())}}) + feed);
            return;
        }
        // The header promises 4000 bytes but only 2000 follow at once, so the client has to go on
        // waiting and the download stays unfinished.
        const QByteArray body(4000, 'a');
        connection.send(LoopbackHttpServer::head(200,
                            {{"Content-Type", "audio/mpeg"}, {"Content-Length", QByteArray::number(body.size())}})
            + body.first(body.size() / 2));
        // Looks at the flag every 20 ms. When pause returns false the handler gives up without
        // sending the second half.
        while (!m_released) {
            if (!connection.pause(std::chrono::milliseconds(20)))
                return;
        }
        connection.send(body.mid(body.size() / 2));
    }};

    // Call this before starting a download that should hang. After an earlier release the flag is
    // still true, and the whole body would go out at once.
    void hold() { m_released = false; }
    void release() { m_released = true; }
};

// A downloaded episode's file changes outside Vesk while its row stays
// selected, while another episode downloads or not: the action bar's
// "Download" says what the episode's row and menu say, with no other row
// chosen, no activation and no restart; the other download's own writes and
// its end never move the bar.
TEST(PodcastsViewState, DownloadFollowsTheRowWhenTheFileChangesOutside)
{
    PodcastsStateHarness h;
    PodcastsViewState& window = *h.window;
    HeldEpisodes media;
    ASSERT_TRUE(media.server.isListening());
    const QString folder = h.store().downloadsDirectoryPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file of episode "k", which is selected along with "e" and never changes. Any change of
    // the bar must therefore come from "e". It also serves as the target of the link below.
    const QString kept = writeFile(folder + QStringLiteral("/kept.mp3"));
    // The action bar as the window shows it: read again when the state
    // says the list, the selection or the files changed.
    bool bar = false;
    int moves = 0;
    int reports = 0;
    // Counts changes of the answer, not signals: reading the same answer again adds 0. A bar that
    // flickers on and off again would count 2, even though it ends where it began.
    const auto showBar = [&] {
        const bool now = window.canDownloadSelection();
        moves += now != bar;
        bar = now;
    };
    QObject::connect(&window, &PodcastsViewState::subscriptionsChanged, showBar);
    QObject::connect(&window, &PodcastsViewState::episodeSelectionChanged, showBar);
    QObject::connect(&window, &PodcastsViewState::episodeFilesChanged, [&] {
        ++reports;
        showBar();
    });
    // The folder is watched once a file written there is reported twice
    // (the folder's own appearance may come first, before its watch).
    const QString probe = folder + QStringLiteral("/probe");
    for (int i = 0; i < 2; ++i) {
        reports = 0;
        // The probe is written again on every try, so a write that came before the watch was set
        // up is followed by another one that can be reported.
        ASSERT_TRUE(waitUntil([&] {
            writeFile(probe);
            return reports > 0;
        }));
    }
    // A late report of this removal does no harm: `reports` is not read after this point, and
    // reading the bar again without a change adds no move.
    QFile::remove(probe);
    struct Case {
        const char* what;
        std::function<void(const QString& path)> change;
        bool downloadable;
        // Episode "d", not selected, downloads meanwhile.
        bool otherDownloads = false;
    };
    const auto remove = [](const QString& path) { QFile::remove(path); };
    const auto empty = [](const QString& path) { writeFile(path, 0); };
    // A download counts only while a regular file with content is at the path. An empty file makes
    // the episode downloadable again, and so does a link, even though its target has content.
    for (const Case& c : std::vector<Case>{
             {"left alone", [](const QString&) {}, false},
             {"deleted", remove, true},
             {"emptied", empty, true},
             {"replaced by a link", [&](const QString& path) {
                  // The old file has to go first, since a link is not created over an existing
                  // file.
                  QFile::remove(path);
                  QFile::link(kept, path);
              }, true},
             {"left alone while another episode downloads", [](const QString&) {}, false, true},
             {"deleted while another episode downloads", remove, true, true},
             {"emptied while another episode downloads", empty, true, true},
         }) {
        const QString path = writeFile(folder + QStringLiteral("/e.mp3"));
        // "e" and "k" have their files, so Download starts switched off. "d" has none and could be
        // downloaded, but it is not selected and must not count.
        const PodcastSubscription show = podcastSubscription(QStringLiteral("Show"),
            media.server.url(QStringLiteral("/feed")).toString(),
            {podcastEpisode(QStringLiteral("e"), QStringLiteral("E"), false, QString(), path),
                podcastEpisode(QStringLiteral("k"), QStringLiteral("K"), false, QString(), kept),
                podcastEpisode(QStringLiteral("d"), QStringLiteral("D"), false, QString(), std::nullopt,
                    media.server.url(QStringLiteral("/d.mp3")).toString())});
        h.store().setSubscriptions({show});
        window.setSelectedEpisodeIDs(ids("e k"));
        ASSERT_FALSE(window.canDownloadSelection()) << c.what;
        EXPECT_FALSE(bar) << c.what;
        // Reset only after the setup, because the bar may just have gone back from the previous
        // case's true to false.
        moves = 0;
        if (c.otherDownloads) {
            media.hold();
            // The count is taken before the download starts. Waiting for it to grow makes sure
            // that the request has reached the server, and so that the download is under way when
            // the file changes.
            const int connections = media.server.connectionCount();
            h.store().downloadEpisode(show.id, QStringLiteral("d"));
            ASSERT_TRUE(waitUntil([&] { return media.server.connectionCount() > connections; })) << c.what;
        }
        c.change(path);
        // If the file was left alone, this holds at once, and the count of moves further down
        // carries the check.
        EXPECT_TRUE(waitUntil([&] { return bar == c.downloadable; })) << c.what;
        if (c.otherDownloads) {
            // The other download is still held here, so the bar's change came from the file and
            // not from the end of that download.
            EXPECT_FALSE(h.store().downloadingEpisodeKeys().isEmpty()) << c.what << ": the bar moved at its end";
            media.release();
            // Waits for both signs of the end: the key is gone and the stored episode has its
            // file. Only then is the other download's effect on the bar complete enough to judge.
            ASSERT_TRUE(waitUntil([&] {
                const QList<PodcastEpisode>& episodes = h.store().subscriptions()[0].episodes;
                return h.store().downloadingEpisodeKeys().isEmpty()
                    && std::any_of(episodes.begin(), episodes.end(),
                        [](const PodcastEpisode& e) { return e.id == QStringLiteral("d") && e.isDownloaded(); });
            })) << c.what;
            // Past the watch's latency: the new file's report has come.
            QTest::qWait(600);
        }
        // A changed file moves the bar exactly once, from false to true; otherwise it must not
        // move at all, not even for a moment.
        EXPECT_EQ(moves, c.downloadable ? 1 : 0) << c.what;
        const QList<PodcastEpisode>& episodes = h.store().subscriptions()[0].episodes;
        // Looked up by id in the store's present list, because `show` is the copy from before any
        // download or file change.
        const auto episode = std::find_if(episodes.begin(), episodes.end(),
            [](const PodcastEpisode& e) { return e.id == QStringLiteral("e"); });
        ASSERT_NE(episode, episodes.end());
        // The row's state, the menu and the bar are asked separately and must give the same
        // answer.
        const bool rowSaysNone = PodcastEpisodeActions::downloadState(show.id, *episode, h.store().downloadingEpisodeKeys())
            == PodcastEpisodeActions::DownloadState::none;
        EXPECT_EQ(rowSaysNone, c.downloadable) << c.what;
        EXPECT_EQ(window.episodeMenuItems(ids("e")).contains(Item::downloadForOffline), c.downloadable) << c.what;
        EXPECT_EQ(window.canDownloadSelection(), c.downloadable) << c.what;
        // In the link case this takes away only the link and leaves kept.mp3, which the later
        // cases still need.
        QFile::remove(path);
    }
}

// A refresh, of every subscription or of one, ends while episodes download:
// the status line names the downloads again at once, not only once one of
// them starts or ends; a feed that failed is told instead.
TEST(PodcastsViewState, TheStatusLineNamesRunningDownloadsWhenARefreshEnds)
{
    PodcastsStateHarness h;
    PodcastsViewState& window = *h.window;
    HeldEpisodes media;
    ASSERT_TRUE(media.server.isListening());
    const QString downloading = QStringLiteral("Downloading ");
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char* what;
        const char* downloads;
        bool refreshesOne;
        const char* feed;
        QString line;
    };
    // A single download is named by its title, several by their number: "d" gives "Downloading
    // D…", "d e" gives "Downloading 2 episodes…". A failed feed takes the line even while
    // downloads run, and with neither the line is empty.
    for (const Case& c : std::vector<Case>{
             {"one download, Refresh", "d", false, "/feed", downloading + QStringLiteral("D") + ellipsis},
             {"two downloads, Refresh", "d e", false, "/feed", downloading + QStringLiteral("2 episodes") + ellipsis},
             {"two downloads, the subscription's Refresh", "d e", true, "/feed",
                 downloading + QStringLiteral("2 episodes") + ellipsis},
             {"one download, the subscription's Refresh", "e", true, "/feed", downloading + QStringLiteral("E") + ellipsis},
             {"two downloads, the feed fails", "d e", false, "/gone", QStringLiteral("1 feed could not be refreshed.")},
             {"no download", "", false, "/feed", QString()},
         }) {
        SCOPED_TRACE(c.what);
        const PodcastSubscription show = podcastSubscription(QStringLiteral("Show"),
            media.server.url(QString::fromLatin1(c.feed)).toString(),
            {podcastEpisode(QStringLiteral("d"), QStringLiteral("D"), false, QString(), std::nullopt,
                 media.server.url(QStringLiteral("/d.mp3")).toString()),
                podcastEpisode(QStringLiteral("e"), QStringLiteral("E"), false, QString(), std::nullopt,
                    media.server.url(QStringLiteral("/e.mp3")).toString())});
        h.store().setSubscriptions({show});
        // Held before the downloads start, so that they are still running when the refresh ends.
        // The previous case left the flag released.
        media.hold();
        h.store().downloadEpisodes(show.id, ids(c.downloads));
        // Checked without waiting: the store must list the downloads as soon as it is asked for
        // them.
        ASSERT_EQ(h.store().downloadingEpisodeKeys().size(), ids(c.downloads).size());

        // The two kinds of refresh are followed in different places: the window counts its
        // operations on single feeds, while the store itself says whether it is refreshing
        // everything.
        if (c.refreshesOne) {
            window.refreshSubscription(show.id);
            ASSERT_TRUE(waitUntil([&] { return window.feedOperationCount() == 0; }));
        } else {
            window.refreshAll();
            // Makes sure the refresh has begun; otherwise the wait for its end would be over
            // before it started.
            ASSERT_TRUE(h.store().isRefreshing());
            ASSERT_TRUE(waitUntil([&] { return !h.store().isRefreshing(); }));
        }
        // A feed that fails is told in the status line, not as an error of the window, so this
        // holds in the "/gone" case too.
        EXPECT_FALSE(window.operationError());
        EXPECT_EQ(h.store().downloadingEpisodeKeys().size(), ids(c.downloads).size()) << "still downloading";
        // Read without waiting, right after the refresh ended and with all downloads still held.
        // No start or end of a download can have brought the line back.
        EXPECT_EQ(h.store().statusText(), c.line);

        // The cases share one store and one server, so the downloads have to finish before the
        // next case sets its list.
        media.release();
        ASSERT_TRUE(waitUntil([&] { return h.store().downloadingEpisodeKeys().isEmpty(); }));
    }
}

// Episodes a, b, c, d; a state string holds one letter per episode, in
// stored order: P played, D downloaded (a file in the downloads folder),
// B both, - neither.
TEST(PodcastsViewState, ActionsOnASetAreOneStoreChangeEach)
{
    PodcastsStateHarness h;
    PodcastsViewState& window = *h.window;
    const QString folder = h.store().downloadsDirectoryPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    int listChanges = 0;
    QObject::connect(&h.store(), &PodcastStore::subscriptionsChanged, [&] { ++listChanges; });
    // An episode counts as downloaded only if its path is recorded and the file exists, so D turns
    // into - when either of them goes.
    const auto stateOf = [&] {
        QString letters;
        for (const PodcastEpisode& e : h.store().subscriptions()[0].episodes) {
            const bool file = e.downloadedPath && QFileInfo::exists(*e.downloadedPath);
            letters += e.isPlayed ? (file ? QLatin1Char('B') : QLatin1Char('P')) : (file ? QLatin1Char('D') : QLatin1Char('-'));
        }
        return letters;
    };

    struct Case {
        const char* what;
        const char* before;
        const char* selected;
        std::function<void(const QUuid& subscription)> act;
        int changes;
        const char* after;
    };
    // In the first case "b" is already played and "x" is unknown, so only "a" and "c" change, in
    // one signal. Delete Download on "a b d" takes "DBD-" to "-PD-": "a" loses its file, "b" loses
    // its file but stays played, "c" is not in the set and "d" has nothing to delete. The menu
    // cases select nothing, which shows that the menu works on the set it is given.
    for (const Case& c : std::vector<Case>{
             {"Mark Played, an unknown id among the selected", "-P--", "a b c x",
                 [&](const QUuid&) { window.markSelection(true); }, 1, "PPP-"},
             {"Mark Unplayed", "PPPP", "b c d", [&](const QUuid&) { window.markSelection(false); }, 1, "P---"},
             {"ids of no episode", "----", "x y", [&](const QUuid&) { window.markSelection(true); }, 0, "----"},
             {"the menu's Mark Played on its set", "----", "",
                 [&](const QUuid& s) { window.runEpisodeMenuItem(Item::markPlayed, s, ids("c d")); }, 1, "--PP"},
             {"the menu's Delete Download on its set", "DBD-", "",
                 [&](const QUuid& s) { window.runEpisodeMenuItem(Item::deleteDownload, s, ids("a b d")); }, 1, "-PD-"},
             {"a subscription that is gone", "----", "",
                 [&](const QUuid&) { window.runEpisodeMenuItem(Item::markPlayed, QUuid::createUuid(), ids("a b")); }, 0,
                 "----"},
         }) {
        QList<PodcastEpisode> episodes;
        // Position i in the state string belongs to the id 'a' + i, so each string must have four
        // letters. Files are written only for D and B.
        for (int i = 0; i < 4; ++i) {
            const QString id(QChar(u'a' + i));
            const char letter = c.before[i];
            std::optional<QString> file;
            if (letter == 'D' || letter == 'B')
                file = writeFile(folder + QLatin1Char('/') + id + QStringLiteral(".mp3"));
            episodes.append(podcastEpisode(id, id, letter == 'P' || letter == 'B', QString(), file));
        }
        const PodcastSubscription show = podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"), episodes);
        h.store().setSubscriptions({show});
        window.setSelectedEpisodeIDs(ids(c.selected));
        // Reset after the setup, because setting the list is a store change of its own.
        listChanges = 0;
        c.act(show.id);
        // Counted before the wait: the list must have changed by the time the action returns,
        // while files may still be on their way out.
        EXPECT_EQ(listChanges, c.changes) << c.what;
        // Files go on a pool thread.
        EXPECT_TRUE(waitUntil([&] { return !h.store().hasPendingCleanups(); })) << c.what;
        EXPECT_EQ(stateOf(), QString::fromLatin1(c.after)) << c.what;
    }
}

// An episode that cannot be played is over: "Playing:" goes (the window
// hears of it), while the episode keeps the played mark that playing gave it.
TEST(PodcastsViewState, AnEpisodeThatCannotPlayIsNoLongerPlaying)
{
    PodcastsStateHarness h;
    h.state.sessionServices->restoresQueue = true;
    PodcastsViewState& window = *h.window;
    LoopbackHttpServer server([](LoopbackHttpServer::Connection& c) {
        c.send(LoopbackHttpServer::head(404, {{"Content-Length", "0"}}));
    });
    // The two episodes fail in different ways: "m" has only an address that answers 404, while "d"
    // has a file of 400 bytes on disk that is no audio.
    const QString notAudio = writeFile(QDir(h.dataHome).filePath(QStringLiteral("d.mp3")), 400);
    const PodcastSubscription show = podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"),
        {podcastEpisode(QStringLiteral("m"), QStringLiteral("Missing"), false, QString(), std::nullopt,
             server.url(QStringLiteral("/m.mp3")).toString()),
            podcastEpisode(QStringLiteral("d"), QStringLiteral("Not audio"), false, QString(), notAudio)});
    h.store().setSubscriptions({show});
    int playingChanges = 0;
    QObject::connect(&window, &PodcastsViewState::playingChanged, [&] { ++playingChanges; });
    for (int row = 0; row < 2; ++row) {
        // A copy from before playing, so its played flag stays false. The mark is therefore read
        // from the store at the end.
        const PodcastEpisode episode = show.episodes[row];
        SCOPED_TRACE(episode.title.toStdString());
        playingChanges = 0;
        window.playEpisode(episode, show);
        // The title is there as soon as playEpisode returns, before the failure is known.
        EXPECT_EQ(window.playingEpisodeTitle(), episode.title);
        // At least two signals are expected, one when playing starts and one when it ends. An
        // empty title alone would not show that the window heard of it.
        EXPECT_TRUE(waitUntil([&] { return !window.playingEpisodeTitle() && playingChanges >= 2; }));
        EXPECT_TRUE(h.appState().errorMessage());
        EXPECT_TRUE(h.store().subscriptions()[0].episodes[row].isPlayed);
    }
}

} // namespace
} // namespace vesk
