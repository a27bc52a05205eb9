/*
 * Drives the podcasts window through a PodcastsHarness, which gives the tests the view, its store,
 * the app state and records of what the window asked for, such as opened addresses and file panel
 * titles. The tests seed the store, then click, type or call the view, and read the outcome back
 * from widgets, item models and the store. Feeds and held media come from loopback servers created
 * here, so a test decides when an answer comes and whether it fails. Feed operations, imports and
 * audits finish later, so the tests start them, check the busy state at once and then wait with
 * waitUntil. What the bottom bar says about playback is read after processEvents.
 */
#include "ui/podcasts/PodcastsWindowTestSupport.h"

#include "ui/podcasts/AddPodcastFeedView.h"
#include "ui/podcasts/PodcastBottomPanel.h"
#include "ui/podcasts/PodcastEmptyStateView.h"
#include "ui/podcasts/PodcastEpisodeTableModel.h"
#include "ui/podcasts/PodcastSubscriptionListModel.h"

#include "ui/common/ElidedLabel.h"

#include "support/LoopbackHttpServer.h"

#include <QAction>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using namespace vesk::test;
using Connection = LoopbackHttpServer::Connection;

// Flattens a menu into its texts, with "-" standing for a separator, so that one list comparison
// checks the items, their order and their grouping together.
QStringList actionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* action : actions)
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Triggers the first action whose text matches exactly. A missing item marks the test as failed
// but does not end it, so the expectations after the call still run and may fail as a consequence.
void trigger(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* action : actions) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no item " << text.toStdString();
}

// Both numbers are positions in the store's order, not ids: (store, 0, 3) is the fourth episode of
// the first subscription. Callers use the reference within the same statement and do not hold it
// across a change to the store.
const PodcastEpisode& storedEpisode(PodcastStore& store, int subscription, int episode)
{
    return store.subscriptions()[subscription].episodes[episode];
}

// Without a subscription there is nothing to refresh, while subscribing, importing and auditing
// need no selection and stay available.
TEST(PodcastsView, EmptyStoreShowsTheEmptyStateAndOnlyRefreshIsOff)
{
    PodcastsHarness h;
    // Set explicitly, so that the test does not rest on what the harness starts with.
    h.store().setSubscriptions({});
    EXPECT_FALSE(h.view->selectedSubscriptionID());
    EXPECT_EQ(h.view->findChild<QStackedWidget*>()->currentWidget(), h.view->emptyState());
    EXPECT_EQ(h.view->emptyState()->title(), QStringLiteral("No Podcast Selected"));
    EXPECT_FALSE(h.view->refreshButton()->isEnabled());
    EXPECT_TRUE(h.view->subscribeButton()->isEnabled());
    EXPECT_TRUE(h.view->importButton()->isEnabled());
    EXPECT_TRUE(h.view->auditButton()->isEnabled());
    // isVisibleTo asks whether the row would show if the window did. This test never shows the
    // window itself, so a plain isVisible could not tell a hidden row from a shown one.
    EXPECT_FALSE(h.view->statusRow()->isVisibleTo(h.view.get()));

    h.view->closeButton()->click();
    EXPECT_EQ(h.closes, 1);
}

// Walks the selection through its whole life: chosen when the list arrives, moved by the sidebar,
// replaced when its subscription is removed, and empty at the end. The first title looks like
// markup, to prove that text from a feed is not rendered as such.
TEST(PodcastsView, SelectionFollowsTheListAndFeedTextStaysText)
{
    PodcastsHarness h;
    const QList<PodcastSubscription> list{
        podcastSubscription(QStringLiteral("<b>Alpha</b>"), QStringLiteral("https://a.example/feed"),
            {podcastEpisode(QStringLiteral("1"), QStringLiteral("One"), true)}),
        podcastSubscription(QStringLiteral("Beta"), QStringLiteral("https://b.example/feed"),
            {podcastEpisode(QStringLiteral("1"), QStringLiteral("One")),
                podcastEpisode(QStringLiteral("2"), QStringLiteral("Two"))},
            QStringLiteral("Bea")),
        podcastSubscription(QStringLiteral("Gamma"), QStringLiteral("https://c.example/feed"), {})};
    h.store().setSubscriptions(list);
    // Nothing has been clicked yet: the arrival of the list alone selects its first entry. This is
    // an ASSERT because the header checks below read that subscription.
    ASSERT_EQ(h.view->selectedSubscriptionID(), list[0].id);
    EXPECT_EQ(h.view->headerTitle()->fullText(), QStringLiteral("<b>Alpha</b>"));
    EXPECT_EQ(h.view->headerTitle()->textFormat(), Qt::PlainText);
    // A tooltip has no text format to set, and Qt guesses whether its text is rich. The title is
    // therefore escaped and wrapped in <qt>, which shows "<b>" as typed.
    EXPECT_EQ(h.view->headerTitle()->toolTip(), QStringLiteral("<qt>&lt;b&gt;Alpha&lt;/b&gt;</qt>"));
    EXPECT_EQ(h.view->headerCount()->text(), QStringLiteral("1 episode"));
    EXPECT_TRUE(h.view->headerUpdated()->text().startsWith(QStringLiteral("Updated ")));

    // The sidebar: fallbacks and badges.
    const QAbstractItemModel& rows = *h.view->sidebar()->model();
    // Alpha was built without the optional last argument, so the host of its feed address stands
    // in as subtitle. Beta was given "Bea", which wins over its host.
    EXPECT_EQ(rows.index(0, 0).data(PodcastSubscriptionListModel::SubtitleRole).toString(), QStringLiteral("a.example"));
    EXPECT_EQ(rows.index(1, 0).data(PodcastSubscriptionListModel::SubtitleRole).toString(), QStringLiteral("Bea"));
    // Alpha's one episode is already played, which leaves 0. Both of Beta's are unplayed, which
    // gives 2.
    EXPECT_EQ(rows.index(0, 0).data(PodcastSubscriptionListModel::UnplayedCountRole).toInt(), 0);
    EXPECT_EQ(rows.index(1, 0).data(PodcastSubscriptionListModel::UnplayedCountRole).toInt(), 2);

    // A click in the sidebar selects; the search and the episode selection stay.
    h.view->searchField()->setText(QStringLiteral("x"));
    // The id "1" exists in Alpha and in Beta. Episode ids are told apart only within their
    // subscription, so the kept selection names a different episode after the switch.
    h.view->setSelectedEpisodeIDs({QStringLiteral("1")});
    h.view->sidebar()->setCurrentIndex(rows.index(1, 0));
    EXPECT_EQ(h.view->selectedSubscriptionID(), list[1].id);
    EXPECT_EQ(h.view->searchText(), QStringLiteral("x"));
    EXPECT_EQ(h.view->selectedEpisodeIDs(), QSet<QString>{QStringLiteral("1")});

    // Removing the selected subscription selects the first left; none left: none.
    h.store().removeSubscriptions({list[1].id});
    // Alpha and Gamma remain, and Alpha comes first in the list.
    EXPECT_EQ(h.view->selectedSubscriptionID(), list[0].id);
    // Both go in one call, so the view has to cope with losing the selected subscription and the
    // possible replacement together.
    h.store().removeSubscriptions({list[0].id, list[2].id});
    EXPECT_FALSE(h.view->selectedSubscriptionID());
    EXPECT_EQ(h.view->findChild<QStackedWidget*>()->currentWidget(), h.view->emptyState());
}

// The header counts the rows that the search leaves, while the sidebar badge counts unplayed
// episodes of the whole subscription.
TEST(PodcastsView, SearchNarrowsTheRowsAndTheHeaderButNotTheBadge)
{
    PodcastsHarness h;
    h.store().setSubscriptions({podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"),
        {podcastEpisode(QStringLiteral("1"), QStringLiteral("Episode one")),
            podcastEpisode(QStringLiteral("2"), QStringLiteral("Second"), false, QStringLiteral("the next episode")),
            podcastEpisode(QStringLiteral("3"), QStringLiteral("Third"), true)})});
    struct Case {
        const char* text;
        int rows;
        const char* header;
    };
    // Blank text counts as no search and leaves 3 rows. "EPISODE" ignores case and finds the title
    // "Episode one" and the text "the next episode" of the second, so 2. "episode one" fits the
    // first title alone, which also tests the singular in the header. The last case matches none
    // and must read "0 episodes".
    for (const Case& c : {Case{" \n ", 3, "3 episodes"}, Case{"EPISODE", 2, "2 episodes"}, Case{"episode one", 1, "1 episode"},
             Case{"nothing", 0, "0 episodes"}}) {
        h.view->searchField()->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(h.view->episodeModel()->rowCount(), c.rows) << c.text;
        EXPECT_EQ(h.view->headerCount()->text(), QString::fromLatin1(c.header)) << c.text;
        // Episodes 1 and 2 are unplayed and 3 is played, so the badge stays at 2 in each case,
        // even when the table is empty.
        EXPECT_EQ(h.view->sidebar()->model()->index(0, 0).data(PodcastSubscriptionListModel::UnplayedCountRole).toInt(), 2);
    }
}

// The menu is built for a set of ids, but its wording comes from a reference episode: the member
// of the set that comes first in stored order. Marking applies to the whole set, opening the
// address to the reference alone.
TEST(PodcastsView, EpisodeMenuActsOnTheSetOrOnItsReferenceEpisode)
{
    PodcastsHarness h;
    // The file really exists, and its path is stored with episode "c" below, which makes that
    // episode count as downloaded.
    const QString file = writeFile(QDir(h.dataHome).filePath(QStringLiteral("c.mp3")));
    // The played episode comes first in stored order; "bad" has no web address.
    h.store().setSubscriptions({podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"),
        {podcastEpisode(QStringLiteral("a"), QStringLiteral("A"), true),
            podcastEpisode(QStringLiteral("b"), QStringLiteral("B")),
            podcastEpisode(QStringLiteral("c"), QStringLiteral("C"), false, QString(), file),
            podcastEpisode(QStringLiteral("bad"), QStringLiteral("Bad"), false, QString(), std::nullopt,
                QStringLiteral("ftp://media.example/x.mp3"))})});
    // Declared ahead of the menus and so destroyed after them: the actions are still triggered
    // once episodeMenuActions has returned.
    QObject owner;

    // A mixed set follows its first episode: "Mark Unplayed" for both.
    QList<QAction*> menu = h.view->episodeMenuActions({QStringLiteral("b"), QStringLiteral("a")}, &owner);
    // The set names "b" first, yet "a" is stored first and is the reference. It is played, hence
    // "Mark Unplayed", and it has no file, hence the download item instead of the reveal and
    // delete items.
    EXPECT_EQ(actionTexts(menu), (QStringList{QStringLiteral("Play"), QStringLiteral("Mark Unplayed"), QStringLiteral("-"),
                                     QStringLiteral("Download for Offline Playback"), QStringLiteral("-"),
                                     QStringLiteral("Open Media URL")}));
    trigger(menu, QStringLiteral("Mark Unplayed"));
    EXPECT_FALSE(storedEpisode(h.store(), 0, 0).isPlayed);
    // "b" was unplayed before. The item sets one state for the set; if it flipped each episode,
    // "b" would now be played.
    EXPECT_FALSE(storedEpisode(h.store(), 0, 1).isPlayed);
    // "Open Media URL" opens the reference episode's address alone.
    trigger(h.view->episodeMenuActions({QStringLiteral("b"), QStringLiteral("a")}, &owner), QStringLiteral("Open Media URL"));
    // One address, although two ids were passed.
    EXPECT_EQ(h.opened, QList<QUrl>{QUrl(QStringLiteral("https://media.example/a.mp3"))});

    // A downloaded reference: reveal it in the file manager.
    menu = h.view->episodeMenuActions({QStringLiteral("c")}, &owner);
    EXPECT_TRUE(actionTexts(menu).contains(QStringLiteral("Reveal Download in File Manager")));
    EXPECT_TRUE(actionTexts(menu).contains(QStringLiteral("Delete Download")));
    trigger(menu, QStringLiteral("Reveal Download in File Manager"));
    EXPECT_EQ(h.revealed, QStringList{QFileInfo(file).absoluteFilePath()});

    // Play marks the episode played even when the state refuses to start it.
    trigger(h.view->episodeMenuActions({QStringLiteral("bad")}, &owner), QStringLiteral("Play"));
    // The address of "bad" is ftp, so playback is refused and an error message is left behind. The
    // played mark is set all the same, and must not be made to depend on a successful start.
    EXPECT_TRUE(storedEpisode(h.store(), 0, 3).isPlayed);
    EXPECT_FALSE(h.appState().isStreamingPodcast());
    EXPECT_TRUE(h.appState().errorMessage());

    // An empty set, or ids that the selected subscription does not have, give no actions at all
    // rather than disabled ones.
    EXPECT_TRUE(h.view->episodeMenuActions({}, &owner).isEmpty());
    EXPECT_TRUE(h.view->episodeMenuActions({QStringLiteral("gone")}, &owner).isEmpty());
}

// Follows the bottom bar through a selection by mouse, a selection partly hidden by the search,
// and playback started from the table, from the view and from outside the window.
TEST(PodcastsView, ActionBarFollowsTheSelectionAndThePlayingEpisode)
{
    PodcastsHarness h;
    // The window has to be on screen, because the row's rectangle and the mouse click below need a
    // table that has been laid out.
    ASSERT_TRUE(h.show());
    const QString file = writeFile(QDir(h.dataHome).filePath(QStringLiteral("d.mp3")));
    // Media that never answers: an episode that cannot play would be over
    // before the bar is looked at.
    LoopbackHttpServer media([](Connection& connection) { connection.pause(std::chrono::seconds(30)); }, 8,
        std::chrono::seconds(40));
    // Builds an unplayed episode whose media address lies on the stalled server: id "a" becomes
    // "/a.mp3" there. Playback can start but gets no data, so it neither ends nor fails while the
    // bar is inspected.
    const auto heldEpisode = [&](const char* id, const char* title) {
        return podcastEpisode(QString::fromLatin1(id), QString::fromLatin1(title), false, QString(), std::nullopt,
            media.url(QStringLiteral("/%1.mp3").arg(QLatin1String(id))).toString());
    };
    h.store().setSubscriptions({podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"),
        {heldEpisode("a", "Alpha"), heldEpisode("b", "Beta"),
            podcastEpisode(QStringLiteral("d"), QStringLiteral("Delta"), false, QString(), file)})});
    PodcastBottomPanel& bar = *h.view->bottomPanel();
    EXPECT_FALSE(bar.markPlayedButton()->isVisibleTo(&bar));

    // A click on a row selects it; the buttons come; a downloaded episode alone cannot be downloaded.
    QTableView& table = *h.view->episodeTable();
    // Row 2 is Delta, the third episode. visualRect answers in viewport coordinates, which is why
    // the click goes to the viewport and not to the table.
    const QRect deltaRow = table.visualRect(h.view->episodeModel()->index(2, 1));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, deltaRow.center());
    EXPECT_EQ(h.view->selectedEpisodeIDs(), QSet<QString>{QStringLiteral("d")});
    EXPECT_TRUE(bar.markPlayedButton()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.markUnplayedButton()->isEnabled());
    EXPECT_FALSE(bar.downloadButton()->isEnabled());

    // Ids the search hides stay in the selection and are acted on.
    h.view->setSelectedEpisodeIDs({QStringLiteral("a"), QStringLiteral("d")});
    h.view->searchField()->setText(QStringLiteral("delta"));
    // The table can select only the row that is shown, while the view's own set still holds both
    // ids. The buttons must work from that set and not from the table's selection model.
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);
    // Delta alone left the button disabled. "a" has no file yet, and although the search hides it,
    // it is enough to enable the button.
    EXPECT_TRUE(bar.downloadButton()->isEnabled());
    bar.markPlayedButton()->click();
    EXPECT_TRUE(storedEpisode(h.store(), 0, 0).isPlayed);
    EXPECT_TRUE(storedEpisode(h.store(), 0, 2).isPlayed);
    // "b" was in neither the selection nor the search result, so it keeps its state.
    EXPECT_FALSE(storedEpisode(h.store(), 0, 1).isPlayed);

    // The playing episode and "Stop Podcast"; Return in the table plays the
    // first shown selected episode, as a double click.
    EXPECT_FALSE(bar.stopPodcastButton()->isVisibleTo(&bar));
    h.state.sessionServices->restoresQueue = true;
    h.view->searchField()->clear();
    // The rows run Alpha, Beta, Delta, so with "d" and "b" selected Beta is the first one shown,
    // whatever the order of the set.
    h.view->setSelectedEpisodeIDs({QStringLiteral("d"), QStringLiteral("b")});
    QTest::keyClick(&table, Qt::Key_Return);
    ASSERT_TRUE(h.appState().isStreamingPodcast());
    EXPECT_EQ(h.appState().sessions().currentPodcastEpisode()->title, QStringLiteral("Beta"));
    // Line up with the check above that found this episode unplayed: starting it from the table is
    // what marked it.
    EXPECT_TRUE(storedEpisode(h.store(), 0, 1).isPlayed);
    // Stopped first, so that the next check for streaming proves a new start and not the old one
    // going on.
    bar.stopPodcastButton()->click();
    // Called directly with its own ids, not with the current selection: Alpha precedes Beta in the
    // table, so Alpha plays.
    h.view->playFirstSelected({QStringLiteral("b"), QStringLiteral("a")});
    ASSERT_TRUE(h.appState().isStreamingPodcast());
    // The app state is right at once, but the bar is read only after pending events have run, here
    // and after the later changes of playback.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.playingLabel()->fullText(), QStringLiteral("Playing: Alpha"));
    EXPECT_TRUE(bar.stopPodcastButton()->isVisibleTo(&bar));
    bar.stopPodcastButton()->click();
    EXPECT_FALSE(h.appState().isStreamingPodcast());
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.stopPodcastButton()->isVisibleTo(&bar));

    // An episode started elsewhere in the program shows too.
    h.appState().sessions().playPodcastEpisode(storedEpisode(h.store(), 0, 1), QStringLiteral("Show"));
    // This start went straight to the sessions, past the view, so the bar has to follow the
    // playing state and not the view's own play calls.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.playingLabel()->fullText(), QStringLiteral("Playing: Beta"));
    EXPECT_TRUE(bar.stopPodcastButton()->isVisibleTo(&bar));
}

// Marking refreshes the episode model, and a model reset makes an item view drop its selection.
// The view must bring back both the selection and the scroll position, or a user deep in a long
// list would lose their place.
TEST(PodcastsView, MarkingAnEpisodeKeepsTheTableWhereItWas)
{
    PodcastsHarness h;
    QList<PodcastEpisode> episodes;
    for (int i = 0; i < 200; ++i)
        episodes.append(podcastEpisode(QString::number(i), QStringLiteral("Episode %1").arg(i)));
    h.store().setSubscriptions({podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"), episodes)});
    ASSERT_TRUE(h.show());
    QTableView& table = *h.view->episodeTable();
    table.scrollToBottom();
    const int scrolled = table.verticalScrollBar()->value();
    // Guards the comparison below: if 200 rows did not overflow the table, the position would be 0
    // before and after, and the test would pass without proving anything.
    ASSERT_GT(scrolled, 0);
    h.view->setSelectedEpisodeIDs({QStringLiteral("199")});
    // The change is made in the store, not through a button, so it is the view's reaction to the
    // store that is tested.
    h.store().updateEpisode(h.store().subscriptions()[0].id, QStringLiteral("199"), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(table.verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 1);
}

// Marking many episodes must reach the window as one change. An announcement for each episode
// would rebuild the model hundreds of times for a single click.
TEST(PodcastsView, MarkingASelectionUpdatesTheWindowOnceAndTheRowsShowIt)
{
    PodcastsHarness h;
    QList<PodcastEpisode> episodes;
    QSet<QString> all;
    for (int i = 0; i < 300; ++i) {
        // Every third episode starts out played: 0, 3 and so on up to 297, which is 100 of 300.
        // The selection is therefore mixed when the first case begins.
        episodes.append(podcastEpisode(QString::number(i), QStringLiteral("Episode %1").arg(i), i % 3 == 0));
        all.insert(QString::number(i));
    }
    h.store().setSubscriptions({podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"), episodes)});
    ASSERT_TRUE(h.show());
    h.view->setSelectedEpisodeIDs(all);
    int announcements = 0;
    int resets = 0;
    // Both counters are connected after the seeding, so the changes made by the setup are not
    // counted.
    QObject::connect(&h.store(), &PodcastStore::subscriptionsChanged, [&] { ++announcements; });
    QObject::connect(h.view->episodeModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    const QAbstractItemModel& rows = *h.view->episodeModel();
    // Counts from the model the table shows and not from the store, so a row that was not
    // refreshed is noticed.
    const auto playedRows = [&] {
        int played = 0;
        for (int row = 0; row < rows.rowCount(); ++row)
            played += rows.index(row, 0).data(PodcastEpisodeTableModel::PlayedRole).toBool();
        return played;
    };

    // The action bar's button, then the menu's item for the whole set.
    struct Case {
        std::function<void()> mark;
        int played;
    };
    QObject owner;
    // The order of the cases matters. The first marks all 300 as played, and because of that the
    // menu then offers "Mark Unplayed". The second lambda builds its menu only when called, so it
    // sees the state that the first case left.
    for (const Case& c : {Case{[&] { h.view->bottomPanel()->markPlayedButton()->click(); }, 300},
             Case{[&] { trigger(h.view->episodeMenuActions(all, &owner), QStringLiteral("Mark Unplayed")); }, 0}}) {
        // Reset for each case, so that the expected 1 means one announcement for this action.
        announcements = resets = 0;
        c.mark();
        QCoreApplication::processEvents();
        EXPECT_EQ(announcements, 1);
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(playedRows(), c.played);
        // The badge is the complement of the played rows: 0 after the first case, 300 after the
        // second.
        EXPECT_EQ(h.view->sidebar()->model()->index(0, 0).data(PodcastSubscriptionListModel::UnplayedCountRole).toInt(),
            300 - c.played);
        // The model was reset in between, so this shows that the view restored the selection of
        // all 300 rows.
        EXPECT_EQ(h.view->episodeTable()->selectionModel()->selectedRows().size(), 300);
    }
}

// An audit compares the files that episodes refer to with what lies in the downloads folder. The
// test follows one from its start, through the refusal of a second, to its report and the
// dismissal.
TEST(PodcastsView, StorageAuditShowsItsReportUntilDismissedAndIsSingle)
{
    PodcastsHarness h;
    QDir().mkpath(h.downloadsFolder());
    // An episode below refers to kept.mp3, which makes it healthy. No episode refers to stray.mp3,
    // which makes it an orphan.
    const QString kept = writeFile(h.downloadsFolder() + QStringLiteral("/kept.mp3"));
    writeFile(h.downloadsFolder() + QStringLiteral("/stray.mp3"));
    h.store().setSubscriptions({podcastSubscription(QStringLiteral("Show"), QStringLiteral("https://s.example/f"),
        {podcastEpisode(QStringLiteral("a"), QStringLiteral("A"), false, QString(), kept)})});

    h.view->startStorageAudit();
    EXPECT_TRUE(h.view->isAuditing());
    EXPECT_FALSE(h.view->auditButton()->isEnabled());
    h.view->startStorageAudit(); // refused while one runs
    // The report arrives later, and its presence in the view marks the end of the audit. An
    // ASSERT, since the panel checks below make no sense without a report.
    ASSERT_TRUE(waitUntil([&] { return h.view->storageAudit().has_value(); }));
    EXPECT_TRUE(h.view->auditButton()->isEnabled());
    PodcastBottomPanel& panel = *h.view->bottomPanel();
    EXPECT_TRUE(panel.summaryWarns());
    // One stored path and its file is there: 1/1, none missing. The stray file is the one orphan,
    // and it is enough to make the summary a warning. Only the start of the text is compared, so
    // what follows the counts is left open.
    EXPECT_TRUE(panel.countsLabel()->text().startsWith(QStringLiteral("Healthy 1/1 \u00B7 Missing 0 \u00B7 Orphans 1")));
    EXPECT_EQ(panel.examplesLabel()->fullText(), QStringLiteral("Orphan examples: stray.mp3"));
    EXPECT_TRUE(panel.examplesLabel()->isVisibleTo(&panel));

    panel.dismissAuditButton()->click();
    // Dismissing drops the report from the view itself and does not merely hide the rows that show
    // it.
    EXPECT_FALSE(h.view->storageAudit());
    EXPECT_FALSE(panel.summaryRow()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.examplesLabel()->isVisibleTo(&panel));
}

// The sheet hands an address to its callback only when it is accepted. Both ways of handing over
// nothing are covered: a refused address, which keeps the sheet open, and Escape, which closes it.
TEST(AddPodcastFeedView, SubscribeAcceptsWebAddressesAndCancelHandsNothing)
{
    QList<QUrl> added;
    {
        AddPodcastFeedView sheet(QString(), std::nullopt, [&](const QUrl& url) { added.append(url); });
        sheet.show();
        sheet.urlField()->setText(QStringLiteral("feeds.example/show.xml"));
        QTest::keyClick(sheet.urlField(), Qt::Key_Return);
        // The address has no scheme, so it is refused. The text stays in the field for the user to
        // correct.
        EXPECT_EQ(sheet.errorText(), QStringLiteral("Enter a valid HTTP or HTTPS feed URL."));
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.urlField()->text(), QStringLiteral("feeds.example/show.xml"));
        // Editing leaves the message until the sheet closes.
        sheet.urlField()->setText(QStringLiteral(" HTTPS://feeds.example/show.xml\n"));
        EXPECT_TRUE(sheet.errorText());
        QTest::keyClick(sheet.urlField(), Qt::Key_Return);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    // Checked after the sheet is gone, so an extra call while closing or being destroyed would
    // show here. The refused attempt has added nothing.
    EXPECT_EQ(added, QList<QUrl>{QUrl(QStringLiteral("https://feeds.example/show.xml"))});

    AddPodcastFeedView sheet(QString(), std::nullopt, [&](const QUrl& url) { added.append(url); });
    sheet.show();
    // A valid address on purpose: it would have been accepted with Return, so the unchanged count
    // below is due to Escape.
    sheet.urlField()->setText(QStringLiteral("https://feeds.example/other.xml"));
    QTest::keyClick(sheet.urlField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(added.size(), 1);
}

// Serves "/feed/<name>" as a feed titled <name>; names starting with "bad"
// answer 404; "/slow/<name>" answers after a pause.
class FeedServer {
public:
    LoopbackHttpServer server{[](Connection& connection) { serve(connection); }, 64};

    QUrl feed(const QString& name) const { return server.url(QStringLiteral("/feed/") + name); }
    QUrl slow(const QString& name) const { return server.url(QStringLiteral("/slow/") + name); }

private:
    // The name is what follows the last slash, and the pause comes before the choice of answer, so
    // both can combine: "/slow/bad3" waits 1.5 seconds and then answers 404. The name goes into
    // the XML as it is, so tests must use names without markup characters.
    static void serve(Connection& connection)
    {
        const QByteArray target = connection.request().target;
        const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
        // When the pause reports false, the handler ends without sending an answer.
        if (target.startsWith("/slow/") && !connection.pause(std::chrono::milliseconds(1500)))
            return;
        if (name.startsWith("bad")) {
            // The length of 0 tells the client that the answer is complete, so it does not wait
            // for a body.
            connection.send(LoopbackHttpServer::head(404, {{"Content-Length", "0"}}));
            return;
        }
        // For "news" this gives the title "news" and one episode with the guid "news-1". The title
        // is what the tests find again in the store.
        const QByteArray body = "<rss><channel><title>" + name + "</title><item><guid>" + name
            + "-1</guid><title>First</title><enclosure url=\"http://media.example/1.mp3\" type=\"audio/mpeg\"/></item>"
              "</channel></rss>";
        connection.send(
            LoopbackHttpServer::head(200, {{"Content-Length", QByteArray::number(body.size())}}) + body);
    }
};

// Takes one view through three outcomes of a subscribe operation: a new subscription, one that
// already exists, and a failure.
TEST(PodcastsViewFeeds, SubscribingSelectsTheSubscriptionOrShowsTheFailure)
{
    FeedServer feeds;
    ASSERT_TRUE(feeds.server.isListening());
    PodcastsHarness h;
    // Something else is selected first, so that finding "news" selected later proves that the
    // operation moved the selection.
    h.store().setSubscriptions({podcastSubscription(QStringLiteral("Other"), QStringLiteral("https://o.example/f"), {})});

    h.view->startFeedOperation(feeds.feed(QStringLiteral("news")), true);
    // The count rises as soon as the operation is started, before any answer. It returns to 0 on
    // success and on failure alike, which is why the waits below can all use it.
    EXPECT_EQ(h.view->feedOperationCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return h.view->feedOperationCount() == 0; }));
    ASSERT_EQ(h.store().subscriptions().size(), 2);
    const PodcastSubscription* news = h.view->selectedSubscription();
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->title, QStringLiteral("news"));

    // The same feed under another spelling: the existing one is selected.
    h.view->selectSubscription(h.store().subscriptions()[0].id == news->id ? h.store().subscriptions()[1].id
                                                                           : h.store().subscriptions()[0].id);
    QUrl spelled = feeds.feed(QStringLiteral("news"));
    spelled.setHost(QStringLiteral("127.0.0.1"));
    spelled.setScheme(QStringLiteral("HTTP"));
    // The id is copied before the next operation, because the pointer was taken before a further
    // change to the store.
    const QUuid newsID = news->id;
    h.view->startFeedOperation(spelled, true);
    ASSERT_TRUE(waitUntil([&] { return h.view->feedOperationCount() == 0; }));
    // Still the seeded subscription and "news": subscribing again selects the existing entry and
    // adds no duplicate.
    EXPECT_EQ(h.store().subscriptions().size(), 2);
    EXPECT_EQ(h.view->selectedSubscriptionID(), newsID);

    // A failure goes to the "Podcast Error" alert.
    h.view->startFeedOperation(feeds.feed(QStringLiteral("bad")), true);
    ASSERT_TRUE(waitUntil([&] { return h.view->feedOperationCount() == 0; }));
    // The server answers 404 for this name. The ASSERTs here protect the reads through the error
    // and the alert below.
    ASSERT_TRUE(h.view->operationError());
    ASSERT_NE(h.view->errorAlert(), nullptr);
    EXPECT_EQ(h.view->errorAlert()->windowTitle(), QStringLiteral("Podcast Error"));
    EXPECT_EQ(h.view->errorAlert()->text(), *h.view->operationError());
    h.view->errorAlert()->button(QMessageBox::Ok)->click();
    // Confirming the alert also clears the error it was showing.
    EXPECT_FALSE(h.view->operationError());
}

TEST(PodcastsViewFeeds, ImportReportsFailuresAndClosingDropsLateResults)
{
    FeedServer feeds;
    ASSERT_TRUE(feeds.server.isListening());
    PodcastsHarness h;
    h.store().setSubscriptions({});
    // Writes an OPML file with one outline for each address and returns its file URL, ready to
    // serve as the user's choice in the file panel. Opening is checked with EXPECT because a
    // GoogleTest ASSERT cannot be used in a function that returns a value.
    auto opml = [&](const QString& name, const QList<QUrl>& urls) {
        QByteArray outlines;
        for (const QUrl& url : urls)
            outlines += "<outline type=\"rss\" xmlUrl=\"" + url.toEncoded() + "\"/>";
        const QString path = QDir(h.dataHome).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><opml version=\"2.0\"><body>" + outlines + "</body></opml>");
        // The file object closes as the lambda returns, which flushes the text to disk before the
        // import reads it.
        return QUrl::fromLocalFile(path);
    };

    // Two failed feeds, none imported.
    h.nextChoice = QList<QUrl>{opml(QStringLiteral("bad.opml"), {feeds.feed(QStringLiteral("bad1")), feeds.feed(QStringLiteral("bad2"))})};
    // The choice has to be set before this call, as it stands for the user's answer to the file
    // panel that the import opens.
    h.view->importOPML();
    EXPECT_EQ(h.panelTitles, QStringList{QStringLiteral("Import Podcast Subscriptions")});
    EXPECT_TRUE(h.view->isImporting());
    EXPECT_FALSE(h.view->importButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !h.view->isImporting(); }));
    // Both addresses have names starting with "bad" and are answered with 404, which gives 0
    // imported and 2 failed.
    EXPECT_EQ(h.view->operationError(), QStringLiteral("Imported 0 subscriptions; 2 feeds failed."));
    // Dismissed so that this error is gone before the second half, which ends by expecting none.
    h.view->errorAlert()->button(QMessageBox::Ok)->click();

    // Closing the window during an import and an audit: nothing is applied.
    h.nextChoice = QList<QUrl>{opml(QStringLiteral("slow.opml"), {feeds.slow(QStringLiteral("bad3"))})};
    ASSERT_TRUE(h.show());
    // The feed pauses for 1.5 seconds and then fails, so the import is still running when the
    // window closes, and its late result would set an error if it were applied.
    h.view->importOPML();
    h.view->startStorageAudit();
    ASSERT_TRUE(h.view->isImporting());
    h.view->close();
    // The view gives up its busy state at once, although the store goes on with the import, as the
    // wait below shows.
    EXPECT_FALSE(h.view->isImporting());
    EXPECT_FALSE(h.view->isAuditing());
    ASSERT_TRUE(waitUntil([&] { return !h.store().isImportingOPML(); }));
    // Leaves time for a result that is already on its way to reach the view. Without this, the
    // checks for nothing could pass just because they ran too early.
    QTest::qWait(100);
    EXPECT_FALSE(h.view->operationError());
    EXPECT_FALSE(h.view->storageAudit());
    EXPECT_FALSE(h.view->storageAuditError());
}

} // namespace
} // namespace vesk
