#include "ui/radio/RadioWindowTestSupport.h"

#include "ui/radio/AddRadioStationView.h"
#include "ui/radio/RadioActionBar.h"
#include "ui/radio/DirectoryResultsTableModel.h"
#include "ui/radio/RadioDiagnosisBanner.h"
#include "ui/radio/RadioDiagnosisFailureBanner.h"
#include "ui/radio/RadioDirectoryPane.h"
#include "ui/radio/RadioEmptyStateView.h"
#include "ui/radio/RadioTableView.h"
#include "ui/radio/SavedStationsPane.h"

#include "ui/common/ElidedLabel.h"

#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;
using namespace std::chrono_literals;

QStringList resultNames(const QList<RadioDirectoryResult>& results)
{
    QStringList names;
    for (const RadioDirectoryResult& r : results)
        names << r.station.name;
    return names;
}

// Searches for `text` as the user does: typed, then Return.
void search(RadioWindowHarness& h, const QString& text)
{
    QLineEdit* field = h.view->directorySearchField();
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
}

bool searchEnds(RadioWindowHarness& h)
{
    return waitUntil([&] { return !h.window().isSearching(); }, 10s);
}

TEST(RadioDirectoryPane, ShowsItsFourStates)
{
    LoopbackDirectory directory;
    directory.setAnswer(QStringLiteral("jazz"),
        {{LoopbackDirectory::entry(QStringLiteral("Jazz A"), QStringLiteral("http://a.example/live"), 5),
             LoopbackDirectory::entry(QStringLiteral("Jazz B"), QStringLiteral("http://b.example/live"), 9)}});
    directory.setAnswer(QStringLiteral("down"), {{}, 503});
    RadioWindowHarness h(directory.baseURL());
    h.window().setSection(InternetRadioViewState::Section::directory);
    RadioDirectoryPane* pane = h.view->directoryPane();
    EXPECT_EQ(pane->currentWidget(), pane->idlePage());

    search(h, QStringLiteral(" \n "));
    EXPECT_FALSE(h.window().isSearching()) << "a blank query does nothing";
    EXPECT_EQ(pane->currentWidget(), pane->idlePage());

    search(h, QStringLiteral("jazz"));
    EXPECT_EQ(pane->currentWidget(), pane->searchingPage());
    EXPECT_FALSE(h.view->searchButton()->isEnabled());
    ASSERT_TRUE(searchEnds(h));
    EXPECT_EQ(pane->currentWidget(), static_cast<QWidget*>(pane->table()));
    EXPECT_EQ(resultNames(h.window().directoryResults()), (QStringList{QStringLiteral("Jazz B"), QStringLiteral("Jazz A")}));
    EXPECT_TRUE(h.view->searchButton()->isEnabled());

    search(h, QStringLiteral("down"));
    ASSERT_TRUE(searchEnds(h));
    EXPECT_EQ(pane->currentWidget(), pane->failedPage());
    EXPECT_EQ(pane->failedPage()->title(), QStringLiteral("Directory Search Failed"));
    EXPECT_EQ(pane->failedPage()->detail(), QStringLiteral("The radio directory returned HTTP 503."));
    EXPECT_TRUE(h.window().directoryResults().isEmpty()) << "a failure empties the results";

    search(h, QStringLiteral("nothing here"));
    ASSERT_TRUE(searchEnds(h));
    EXPECT_EQ(pane->currentWidget(), pane->failedPage());
    EXPECT_EQ(pane->failedPage()->detail(), QStringLiteral("No working station matched this search."));
}

TEST(RadioDirectoryPane, ANewerSearchWinsOverAnOlderAnswerArrivingLast)
{
    LoopbackDirectory directory;
    directory.setAnswer(QStringLiteral("slow"),
        {{LoopbackDirectory::entry(QStringLiteral("Slow"), QStringLiteral("http://slow.example/live"), 1)}, 200, 700ms});
    directory.setAnswer(QStringLiteral("fast"),
        {{LoopbackDirectory::entry(QStringLiteral("Fast"), QStringLiteral("http://fast.example/live"), 1)}});
    RadioWindowHarness h(directory.baseURL());
    h.window().setSection(InternetRadioViewState::Section::directory);
    search(h, QStringLiteral("slow"));
    search(h, QStringLiteral("fast"));
    ASSERT_TRUE(searchEnds(h));
    EXPECT_EQ(resultNames(h.window().directoryResults()), QStringList{QStringLiteral("Fast")});
    waitUntil([] { return false; }, 1000ms);
    EXPECT_EQ(resultNames(h.window().directoryResults()), QStringList{QStringLiteral("Fast")});
    EXPECT_FALSE(h.window().isSearching());
}

TEST(RadioDirectoryPane, ResultsAreAddedPlayedAndOpened)
{
    LoopbackDirectory directory;
    QJsonObject withHomepage = LoopbackDirectory::entry(QStringLiteral("Three"), QStringLiteral("http://three.example/live"), 7);
    withHomepage.insert(QStringLiteral("homepage"), QStringLiteral("https://three.example/"));
    withHomepage.insert(QStringLiteral("tags"), QStringLiteral("a,b,c,d,e,f"));
    directory.setAnswer(QStringLiteral("rock"),
        {{LoopbackDirectory::entry(QStringLiteral("One"), QStringLiteral("http://one.example/live"), 9),
             LoopbackDirectory::entry(QStringLiteral("Two"), QStringLiteral("http://two.example/live"), 8), withHomepage}});
    RadioWindowHarness h(directory.baseURL());
    h.replaceStations({radioStation(QStringLiteral("Saved Two"), QStringLiteral("http://two.example/live"))});
    const InternetRadioStation savedTwo = h.store().stations().front();
    h.store().assignPreset(4, savedTwo.id);
    h.window().setSection(InternetRadioViewState::Section::directory);
    search(h, QStringLiteral("rock"));
    ASSERT_TRUE(searchEnds(h));
    RadioDirectoryPane* pane = h.view->directoryPane();
    ASSERT_EQ(pane->model()->rowCount(), 3);
    EXPECT_EQ(pane->model()->index(2, DirectoryResultsTableModel::genresColumn).data().toString(), QStringLiteral("a, b, c, d"));
    EXPECT_EQ(pane->model()->index(0, DirectoryResultsTableModel::countryColumn).data().toString(), QStringLiteral("\u2014"));

    // Three selected: the menu acts on the first in result order.
    pane->table()->selectAll();
    const QSet<QString> all = h.window().selectedDirectoryIDs();
    ASSERT_EQ(all.size(), 3);
    std::unique_ptr<QMenu> menu(pane->menuFor(all, nullptr));
    EXPECT_EQ(menu->actions().size(), 3) << "One has no homepage";
    menu->actions()[1]->trigger();
    // Presets sort before names.
    EXPECT_EQ(h.stationNames(), (QStringList{QStringLiteral("Saved Two"), QStringLiteral("One")}));

    // "Add as Favorite" on a saved stream: that station becomes a favourite
    // and keeps its id and preset; its other fields come from the result.
    std::unique_ptr<QMenu> two(pane->menuFor({h.window().directoryResults()[1].id}, nullptr));
    two->actions()[2]->trigger();
    const InternetRadioStation merged = *h.store().station(4);
    EXPECT_EQ(merged.id, savedTwo.id);
    EXPECT_TRUE(merged.isFavorite);
    EXPECT_EQ(merged.name, QStringLiteral("Two"));

    std::unique_ptr<QMenu> three(pane->menuFor({h.window().directoryResults()[2].id}, nullptr));
    ASSERT_EQ(three->actions().size(), 4);
    three->actions()[3]->trigger();
    EXPECT_EQ(h.openedURLs, QList<QUrl>{QUrl(QStringLiteral("https://three.example/"))});
    three->actions()[0]->trigger();
    EXPECT_EQ(h.appState().sessions().currentRadioStation()->name, QStringLiteral("Three"));
    EXPECT_EQ(h.store().stations().size(), 2) << "playing saves nothing";
    h.appState().sessions().stopRadio(false);

    // "Add Selected" adds every selected result; the selection stays.
    QTest::mouseClick(h.view->actionBar()->addSelectedButton(), Qt::LeftButton);
    EXPECT_EQ(h.store().stations().size(), 3);
    EXPECT_EQ(h.window().selectedDirectoryIDs(), all);
    EXPECT_TRUE(h.store().station(4)->isFavorite) << "merging again keeps the favourite";
}

// Closing the window mid-search: the new window starts as new and nothing
// of the old search lands anywhere.
TEST(RadioDirectoryPane, ClosingTheWindowDropsTheSearch)
{
    LoopbackDirectory directory;
    directory.setAnswer(QStringLiteral("slow"),
        {{LoopbackDirectory::entry(QStringLiteral("Slow"), QStringLiteral("http://slow.example/live"), 1)}, 200, 500ms});
    RadioWindowHarness h(directory.baseURL());
    h.window().setSection(InternetRadioViewState::Section::directory);
    search(h, QStringLiteral("slow"));
    ASSERT_TRUE(h.window().isSearching());
    h.openWindow();
    EXPECT_EQ(h.window().section(), InternetRadioViewState::Section::saved);
    waitUntil([] { return false; }, 900ms);
    EXPECT_TRUE(h.window().directoryResults().isEmpty());
    EXPECT_FALSE(h.window().isSearching());
    EXPECT_TRUE(h.window().directoryQuery().isEmpty());
}

// A stream that answers after `delay` as an ICY server.
class SlowStreams {
public:
    QUrl url(const QString& path) const { return m_server.url(path); }

private:
    LoopbackHttpServer m_server{[](LoopbackHttpServer::Connection& c) {
        if (c.request().target.startsWith("/slow") && !c.pause(700ms))
            return;
        if (c.request().target.startsWith("/plain")) {
            c.send(LoopbackHttpServer::head(200, {{"Content-Type", "text/html"}, {"Content-Length", "0"}}));
            return;
        }
        c.send("ICY 200 OK\r\nicy-name: Loopback FM\r\nicy-br: 128\r\nContent-Type: audio/mpeg\r\n\r\n");
    }};
};

TEST(RadioDiagnosis, OnlyTheNewestShowsAndARemovedStationHidesIt)
{
    SlowStreams streams;
    RadioWindowHarness h;
    h.replaceStations({radioStation(QStringLiteral("A"), streams.url(QStringLiteral("/slow")).toString()),
        radioStation(QStringLiteral("B"), streams.url(QStringLiteral("/fast")).toString())});
    const InternetRadioStation a = h.store().stations()[0];
    const InternetRadioStation b = h.store().stations()[1];
    SavedStationsPane* pane = h.view->savedPane();
    h.window().startDiagnosis(a);
    h.window().startDiagnosis(b);
    EXPECT_TRUE(h.window().isDiagnosing());
    ASSERT_TRUE(waitUntil([&] { return !h.window().isDiagnosing(); }, 10s));
    waitUntil([] { return false; }, 1000ms);
    ASSERT_TRUE(pane->diagnosisBanner()->isVisibleTo(pane));
    EXPECT_EQ(pane->diagnosisBanner()->nameLabel()->fullText(), QStringLiteral("B"));
    EXPECT_EQ(pane->diagnosisBanner()->state(), RadioStreamDiagnosticState::healthy);
    EXPECT_EQ(pane->diagnosisBanner()->bitrateLabel()->text(), QStringLiteral("ICY 128 kbps"));
    EXPECT_TRUE(pane->diagnosisBanner()->bitrateLabel()->isVisibleTo(pane));

    h.store().removeStations({b.id});
    EXPECT_FALSE(pane->diagnosisBanner()->isVisibleTo(pane));
    EXPECT_TRUE(h.window().diagnostic()) << "kept until the next start or Dismiss";

    // A probe without ICY headers; then a stream that does not answer.
    h.replaceStations({radioStation(QStringLiteral("Plain"), streams.url(QStringLiteral("/plain")).toString()),
        radioStation(QStringLiteral("Silent"))});
    h.window().startDiagnosis(h.store().stations()[0]);
    ASSERT_TRUE(waitUntil([&] { return !h.window().isDiagnosing(); }, 10s));
    EXPECT_EQ(pane->diagnosisBanner()->state(), RadioStreamDiagnosticState::reachable);
    EXPECT_FALSE(pane->diagnosisBanner()->bitrateLabel()->isVisibleTo(pane));
    EXPECT_FALSE(pane->diagnosisBanner()->icyNameLabel()->isVisibleTo(pane));
    h.window().startDiagnosis(h.store().stations()[1]);
    ASSERT_TRUE(waitUntil([&] { return !h.window().isDiagnosing(); }, 15s));
    ASSERT_TRUE(pane->failureBanner()->isVisibleTo(pane));
    EXPECT_TRUE(pane->failureBanner()->messageLabel()->text().startsWith(QStringLiteral("Stream diagnosis failed: ")));
    QTest::mouseClick(pane->failureBanner()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(pane->failureBanner()->isVisibleTo(pane));
}

// A serving of remote playlists: each path its body, after its delay.
class PlaylistServer {
public:
    QUrl url(const QString& path) const { return m_server.url(path); }

private:
    LoopbackHttpServer m_server{[](LoopbackHttpServer::Connection& c) {
        if (c.request().target.startsWith("/slow") && !c.pause(700ms))
            return;
        const QByteArray body = "#EXTM3U\n#EXTINF:-1,First Stream\nhttp://first.example/live\n"
                                "#EXTINF:-1,Second Stream\nhttp://second.example/live\n";
        c.send(LoopbackHttpServer::head(200, {{"Content-Length", QByteArray::number(body.size())}}));
        c.send(body);
    }};
};

TEST(AddRadioStationSheet, ResolvesAPlaylistToItsFirstStream)
{
    PlaylistServer playlists;
    RadioWindowHarness h;
    h.replaceStations({});
    h.view->show();
    h.view->showAddStation();
    AddRadioStationView* sheet = h.view->addStationSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width(), 520);
    EXPECT_TRUE(sheet->isModal());

    sheet->streamURLField()->setText(QStringLiteral("nonsense"));
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Enter a valid HTTP or HTTPS stream URL."));
    EXPECT_TRUE(sheet->isVisible());

    sheet->streamURLField()->setText(playlists.url(QStringLiteral("/list.m3u")).toString());
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !h.view->addStationSheet(); }, 10s));
    ASSERT_EQ(h.store().stations().size(), 1);
    EXPECT_EQ(h.store().stations()[0].name, QStringLiteral("First Stream"));
    EXPECT_EQ(h.store().stations()[0].streamURL, QUrl(QStringLiteral("http://first.example/live")));

    // Cancel while a playlist resolves: the late answer adds nothing.
    h.view->showAddStation();
    sheet = h.view->addStationSheet();
    sheet->streamURLField()->setText(playlists.url(QStringLiteral("/slow.pls")).toString());
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->isResolvingPlaylist());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.view->addStationSheet(); }));
    waitUntil([] { return false; }, 1000ms);
    EXPECT_EQ(h.store().stations().size(), 1);
}

} // namespace
} // namespace vesk
