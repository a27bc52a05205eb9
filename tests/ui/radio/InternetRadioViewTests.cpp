#include "ui/radio/RadioWindowTestSupport.h"

#include "ui/radio/DirectoryResultsTableModel.h"
#include "ui/radio/RadioActionBar.h"
#include "ui/radio/RadioBusyPage.h"
#include "ui/radio/RadioDirectoryPane.h"
#include "ui/common/ElidedLabel.h"
#include "ui/radio/RadioDiagnosisBanner.h"
#include "ui/radio/RadioTableView.h"
#include "ui/radio/SavedStationsPane.h"
#include "ui/radio/SavedStationsTableModel.h"
#include "ui/radio/RadioTableRoles.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"


#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

QAction* actionNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Selects the shown rows of these stations as a user does, by clicks.
void clickRows(RadioWindowHarness& h, const QStringList& names)
{
    RadioTableView* table = h.view->savedPane()->table();
    SavedStationsTableModel* model = h.view->savedPane()->model();
    table->clearSelection();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (!names.contains(model->stations().at(row).name))
            continue;
        const QRect cell = table->visualRect(model->index(row, SavedStationsTableModel::stationColumn));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
}

QStringList shownNames(RadioWindowHarness& h)
{
    QStringList names;
    for (const InternetRadioStation& s : h.view->savedPane()->model()->stations())
        names << s.name;
    return names;
}

class RadioWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
        h.replaceStations({radioStation(QStringLiteral("Jazz One")), radioStation(QStringLiteral("Rock Radio")),
            radioStation(QStringLiteral("Jazz Two"))});
    }
    QUuid idOf(const QString& name)
    {
        for (const InternetRadioStation& s : h.store().stations()) {
            if (s.name == name)
                return s.id;
        }
        return {};
    }

    RadioWindowHarness h;
};

// The first opening makes the store, which seeds the default stations.
TEST(RadioWindowOpening, BuildingTheWindowMakesAndSeedsTheStore)
{
    RadioWindowHarness h;
    EXPECT_TRUE(h.state.sessionStores().radioIfCreated());
    EXPECT_EQ(h.view->savedPane()->model()->rowCount(), 20);
    EXPECT_EQ(h.view->actionBar()->statusLabel()->fullText(), QStringLiteral("20 saved stations"));
    EXPECT_EQ(h.window().section(), InternetRadioViewState::Section::saved);
}

// A long saved list is read in the background: the window opens at once and
// says the list is loading (not an empty list, not a count of none), then
// shows every station.
TEST(RadioWindowOpening, ALongListShowsAsLoadingUntilItIsRead)
{
    RadioWindowHarness h(QUrl(QStringLiteral("http://127.0.0.1:9")), longStationList());
    ASSERT_TRUE(h.wroteSaved);
    ASSERT_GT(QFileInfo(RadioStationFile::defaultPath()).size(), InternetRadioStore::kReadAtOnceBytes);
    h.view->show();
    SavedStationsPane& pane = *h.view->savedPane();
    EXPECT_TRUE(h.window().isLoadingStations());
    EXPECT_FALSE(pane.showsStations());
    EXPECT_TRUE(pane.loadingPage()->isVisibleTo(&pane));
    EXPECT_EQ(h.view->actionBar()->statusLabel()->fullText(), QString());
    EXPECT_FALSE(h.view->actionBar()->removeButton()->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return pane.showsStations(); }));
    EXPECT_FALSE(pane.loadingPage()->isVisibleTo(&pane));
    EXPECT_EQ(pane.model()->rowCount(), 1500);
    EXPECT_EQ(h.view->actionBar()->statusLabel()->fullText(), QStringLiteral("1500 saved stations"));
}

// "Remove" acts on the selected stations the user sees: a station the
// search hides is neither removed nor deselected.
TEST_F(RadioWindow, RemoveLeavesStationsTheSearchHides)
{
    clickRows(h, {QStringLiteral("Jazz One"), QStringLiteral("Rock Radio"), QStringLiteral("Jazz Two")});
    ASSERT_EQ(h.window().selectedSavedIDs().size(), 3);
    QTest::keyClicks(h.view->savedSearchField(), QStringLiteral("jazz"));
    ASSERT_EQ(shownNames(h), (QStringList{QStringLiteral("Jazz One"), QStringLiteral("Jazz Two")}));
    EXPECT_EQ(h.window().selectedSavedIDs().size(), 3) << "the search keeps the hidden selection";

    QPushButton* remove = h.view->actionBar()->removeButton();
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(h.stationNames(), QStringList{QStringLiteral("Rock Radio")});
    EXPECT_EQ(h.window().selectedSavedIDs(), QSet<QUuid>{idOf(QStringLiteral("Rock Radio"))});
    EXPECT_FALSE(remove->isEnabled()) << "nothing selected is shown";

    // The menu's "Remove" is handed the shown selected rows alone.
    h.view->savedSearchField()->clear();
    h.replaceStations({radioStation(QStringLiteral("Jazz One")), radioStation(QStringLiteral("Rock Radio"))});
    clickRows(h, {QStringLiteral("Jazz One"), QStringLiteral("Rock Radio")});
    QTest::keyClicks(h.view->savedSearchField(), QStringLiteral("rock"));
    RadioTableView* table = h.view->savedPane()->table();
    QList<QVariant> menuIDs;
    QObject::connect(table, &RadioTableView::menuRequested, [&](const QList<QVariant>& ids, const QPoint&) { menuIDs = ids; });
    Q_EMIT table->customContextMenuRequested(table->visualRect(table->model()->index(0, 2)).center());
    ASSERT_EQ(menuIDs.size(), 1);
    EXPECT_EQ(menuIDs.front().toUuid(), idOf(QStringLiteral("Rock Radio")));
    for (QWidget* popup : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(popup); menu && menu->isVisible())
            menu->close();
    }
}

// A stream address with a password is shown without it, in the cell and
// its tooltip; the saved address keeps it.
// Every action on the selection takes the selected stations the search
// shows, and the action bar is enabled accordingly: "Diagnose" needs exactly
// one of them, "Remove" at least one.
TEST_F(RadioWindow, SelectionActionsTakeOnlyTheShownSelectedStations)
{
    const QString jazz1 = QStringLiteral("Jazz One"), rock = QStringLiteral("Rock Radio"),
                  jazz2 = QStringLiteral("Jazz Two");
    const struct {
        QString search;
        QStringList selected;
        bool diagnose;
        bool remove;
        QString diagnosed;
    } cases[] = {
        {QString(), {jazz1}, true, true, jazz1},
        {QStringLiteral("jazz"), {jazz1, rock}, true, true, jazz1}, // Rock Radio is hidden
        {QStringLiteral("rock"), {jazz1, rock}, true, true, rock},
        {QStringLiteral("jazz"), {rock}, false, false, {}},
        {QString(), {jazz1, rock}, false, true, {}},
        {QStringLiteral("jazz"), {jazz1, jazz2, rock}, false, true, {}},
        {QStringLiteral("nothing"), {jazz1}, false, false, {}},
    };
    RadioActionBar* bar = h.view->actionBar();
    for (const auto& c : cases) {
        SCOPED_TRACE((c.search + QStringLiteral(" / ") + c.selected.join(QLatin1Char(','))).toStdString());
        InternetRadioViewState& state = h.window();
        state.dismissDiagnosis();
        state.setSavedSearch(c.search);
        QSet<QUuid> ids;
        for (const QString& name : c.selected)
            ids.insert(idOf(name));
        state.setSelectedSavedIDs(ids);
        EXPECT_EQ(state.canDiagnoseSelectedStation(), c.diagnose);
        EXPECT_EQ(state.canRemoveSelectedStations(), c.remove);
        EXPECT_EQ(bar->diagnoseButton()->isEnabled(), c.diagnose);
        EXPECT_EQ(bar->removeButton()->isEnabled(), c.remove);
        state.diagnoseSelectedStation();
        EXPECT_EQ(state.diagnosticStationID(), c.diagnosed.isEmpty() ? std::nullopt : std::optional(idOf(c.diagnosed)));
        state.cancelTasks();
        ASSERT_TRUE(waitUntil([&] { return !state.isDiagnosing(); }));
    }
}

// The Station column keeps 280 pixels down to the window's minimum width:
// the other columns give way down to their own minimums first, and take
// their widths back when the window grows again.
TEST_F(RadioWindow, TheStationColumnKeepsItsMinimumWidth)
{
    RadioTableView* saved = h.view->savedPane()->table();
    RadioTableView* directory = h.view->directoryPane()->table();
    // The directory's table as it shows results.
    h.view->directoryPane()->setCurrentWidget(directory);
    for (const QSize size : {QSize(InternetRadioView::kMinimumWidth, InternetRadioView::kMinimumHeight),
             QSize(1400, 600), QSize(InternetRadioView::kMinimumWidth, InternetRadioView::kMinimumHeight)}) {
        SCOPED_TRACE(size.width());
        h.view->resize(size);
        for (const auto section : {InternetRadioViewState::Section::directory, InternetRadioViewState::Section::saved}) {
            h.window().setSection(section);
            QCoreApplication::processEvents();
            const bool isSaved = section == InternetRadioViewState::Section::saved;
            RadioTableView* table = isSaved ? saved : directory;
            const int station
                = isSaved ? int(SavedStationsTableModel::stationColumn) : int(DirectoryResultsTableModel::stationColumn);
            EXPECT_GE(table->columnWidth(station), 280);
            int total = 0;
            for (int column = 0; column < table->model()->columnCount(); ++column)
                total += table->columnWidth(column);
            EXPECT_LE(total, table->viewport()->width()) << "no column is cut off at the right edge";
            if (size.width() > 1000 && isSaved) {
                EXPECT_EQ(table->columnWidth(SavedStationsTableModel::countryColumn), 120) << "Country at its width";
            }
        }
    }
}

TEST_F(RadioWindow, StreamPasswordsAreNotShown)
{
    h.replaceStations({radioStation(QStringLiteral("Private <b>FM</b>"),
        QStringLiteral("http://dj:s3cret@127.0.0.1:9/live"))});
    const QModelIndex cell = h.view->savedPane()->model()->index(0, SavedStationsTableModel::stationColumn);
    EXPECT_EQ(cell.data(RadioTableRoles::address).toString(), QStringLiteral("http://dj@127.0.0.1:9/live"));
    const QString tip = cell.data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;"))) << "the name is escaped: " << tip.toStdString();
    EXPECT_EQ(h.store().stations().front().streamURL.password(), QStringLiteral("s3cret"));
}

TEST_F(RadioWindow, PrimaryActionPlaysTheFirstSelectedInStoreOrder)
{
    clickRows(h, {QStringLiteral("Rock Radio"), QStringLiteral("Jazz Two")});
    RadioTableView* table = h.view->savedPane()->table();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(h.appState().sessions().currentRadioStation());
    EXPECT_EQ(h.appState().sessions().currentRadioStation()->name, QStringLiteral("Jazz Two"));
    EXPECT_EQ(h.view->actionBar()->statusLabel()->fullText(), QStringLiteral("Playing: Jazz Two"));
    QPushButton* stop = h.view->actionBar()->stopButton();
    ASSERT_TRUE(stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_FALSE(h.appState().isStreamingRadio());
    EXPECT_EQ(h.view->actionBar()->statusLabel()->fullText(), QStringLiteral("3 saved stations"));
    EXPECT_FALSE(stop->isVisible());

    // A double click plays the row clicked, whatever else is selected.
    const QRect rock = table->visualRect(h.view->savedPane()->model()->index(2, SavedStationsTableModel::genresColumn));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rock.center());
    EXPECT_EQ(h.appState().sessions().currentRadioStation()->name, QStringLiteral("Rock Radio"));
    h.appState().sessions().stopRadio(false);
}

// What plays is shortened in the status rather than widening the window.
TEST_F(RadioWindow, ALongStationNameKeepsTheWindowsSize)
{
    const QString name = QString(300, QLatin1Char('W'));
    h.replaceStations({radioStation(name)});
    h.window().play(h.store().stations().front());
    ASSERT_EQ(h.view->actionBar()->statusLabel()->fullText(), QStringLiteral("Playing: ") + name);
    EXPECT_LE(h.view->minimumSizeHint().width(), InternetRadioView::kMinimumWidth);
    h.appState().sessions().stopRadio(false);
}

TEST_F(RadioWindow, SelectionMenus)
{
    SavedStationsPane* pane = h.view->savedPane();
    std::unique_ptr<QMenu> outside(pane->selectionMenu({}, nullptr));
    EXPECT_EQ(actionTexts(*outside), QStringList{QStringLiteral("Remove")});
    EXPECT_FALSE(outside->actions().front()->isEnabled());

    h.replaceStations({radioStation(QStringLiteral("Jazz One"), {}, {},
                           QUrl(QStringLiteral("https://jazz.example/"))),
        radioStation(QStringLiteral("Rock Radio"))});
    const QSet<QUuid> both{idOf(QStringLiteral("Rock Radio")), idOf(QStringLiteral("Jazz One"))};
    std::unique_ptr<QMenu> menu(pane->selectionMenu(both, nullptr));
    EXPECT_EQ(actionTexts(*menu), (QStringList{QStringLiteral("Play"), QStringLiteral("Favorite"),
                                      QStringLiteral("Radio Preset"), QStringLiteral("Diagnose Stream"),
                                      QStringLiteral("Open Station Website"), QStringLiteral("--"),
                                      QStringLiteral("Remove")}));
    actionNamed(*menu, QStringLiteral("Open Station Website"))->trigger();
    EXPECT_EQ(h.openedURLs, QList<QUrl>{QUrl(QStringLiteral("https://jazz.example/"))});
    actionNamed(*menu, QStringLiteral("Favorite"))->trigger();
    EXPECT_TRUE(h.store().stations().front().isFavorite);
    std::unique_ptr<QMenu> rockOnly(pane->selectionMenu({idOf(QStringLiteral("Rock Radio"))}, nullptr));
    EXPECT_FALSE(actionNamed(*rockOnly, QStringLiteral("Open Station Website")));

    // Presets: the hot key of preset 3 is off; choosing 2 takes it from
    // its holder; "None" clears it.
    GlobalHotKeySettingsStore& hotKeys = h.state.globalHotKeys();
    GlobalHotKeyBinding third = hotKeys.binding(*radioPresetAction(3));
    third.isEnabled = false;
    hotKeys.update(third);
    h.store().assignPreset(2, idOf(QStringLiteral("Rock Radio")));
    std::unique_ptr<QMenu> presets(pane->presetMenu(h.store().stations().front(), nullptr));
    const QStringList titles = actionTexts(*presets);
    ASSERT_EQ(titles.size(), 11);
    EXPECT_EQ(titles.mid(0, 2), (QStringList{QStringLiteral("None"), QStringLiteral("--")}));
    EXPECT_EQ(titles[4], QStringLiteral("Preset 3 \u2014 Disabled"));
    presets->actions()[3]->trigger();
    EXPECT_EQ(h.store().stations().front().presetNumber, 2);
    EXPECT_FALSE(h.store().station(2)->name != QStringLiteral("Jazz One"));
    EXPECT_EQ(pane->model()->index(pane->model()->rowOf(idOf(QStringLiteral("Rock Radio"))), 1).data().toString(),
        QStringLiteral("\u2014"));
    presets->actions()[0]->trigger();
    EXPECT_FALSE(h.store().stations().front().presetNumber);

    // "Remove" removes every station of the set and deselects them.
    h.window().setSelectedSavedIDs(both);
    std::unique_ptr<QMenu> removing(pane->selectionMenu(both, nullptr));
    actionNamed(*removing, QStringLiteral("Remove"))->trigger();
    EXPECT_TRUE(h.store().stations().isEmpty());
    EXPECT_TRUE(h.window().selectedSavedIDs().isEmpty());
}

TEST_F(RadioWindow, ActionBarEnablingAndTheFavoriteStar)
{
    RadioActionBar* bar = h.view->actionBar();
    EXPECT_FALSE(bar->diagnoseButton()->isEnabled());
    EXPECT_FALSE(bar->removeButton()->isEnabled());
    EXPECT_TRUE(bar->addStationButton()->isEnabled());
    EXPECT_TRUE(bar->importButton()->isEnabled());
    EXPECT_FALSE(bar->addSelectedButton()->isVisible());
    clickRows(h, {QStringLiteral("Rock Radio")});
    EXPECT_TRUE(bar->diagnoseButton()->isEnabled());
    EXPECT_TRUE(bar->removeButton()->isEnabled());
    clickRows(h, {QStringLiteral("Rock Radio"), QStringLiteral("Jazz One")});
    EXPECT_FALSE(bar->diagnoseButton()->isEnabled());

    // The star makes Rock Radio a favourite: its row moves to the top, and
    // the selection stays on the same stations.
    const QSet<QUuid> selected = h.window().selectedSavedIDs();
    RadioTableView* table = h.view->savedPane()->table();
    SavedStationsTableModel* model = h.view->savedPane()->model();
    const int rock = model->rowOf(idOf(QStringLiteral("Rock Radio")));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
        table->visualRect(model->index(rock, SavedStationsTableModel::favoriteColumn)).center());
    EXPECT_EQ(shownNames(h).front(), QStringLiteral("Rock Radio"));
    EXPECT_EQ(h.window().selectedSavedIDs(), selected);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(model->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Remove from favorites"));

    // The directory has its own button and keeps each section's text.
    QTest::keyClicks(h.view->savedSearchField(), QStringLiteral("one"));
    QTest::mouseClick(h.view->sectionButton(int(InternetRadioViewState::Section::directory)), Qt::LeftButton);
    EXPECT_TRUE(bar->addSelectedButton()->isVisible());
    EXPECT_FALSE(bar->addSelectedButton()->isEnabled());
    EXPECT_FALSE(bar->removeButton()->isVisible());
    QTest::keyClicks(h.view->directorySearchField(), QStringLiteral("  "));
    EXPECT_FALSE(h.view->searchButton()->isEnabled()) << "a blank query";
    QTest::mouseClick(h.view->sectionButton(int(InternetRadioViewState::Section::saved)), Qt::LeftButton);
    EXPECT_EQ(h.view->savedSearchField()->text(), QStringLiteral("one"));
    EXPECT_EQ(h.window().directoryQuery(), QStringLiteral("  "));
}

} // namespace
} // namespace vesk
