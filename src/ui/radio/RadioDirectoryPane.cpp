/*
 * Keeps four pages in a stack and shows the one that fits the view state, which is the source of
 * truth for results, error and selection. A directoryChanged signal leads to refresh, which
 * updates the model and picks the page. Selection runs both ways: the user's choice in the table
 * is written to the state, and a change in the state is applied to the rows. Play and menu actions
 * carry row ids, which are looked up in the state's current results before the state is asked to
 * act.
 */
#include "ui/radio/RadioDirectoryPane.h"

#include "ui/radio/DirectoryResultsTableModel.h"
#include "ui/radio/InternetRadioViewState.h"
#include "ui/radio/RadioBusyPage.h"
#include "ui/radio/RadioEmptyStateView.h"
#include "ui/radio/RadioTableView.h"
#include "ui/radio/SavedStationSelection.h"

#include <QMenu>

namespace vesk {

RadioDirectoryPane::RadioDirectoryPane(InternetRadioViewState& state, QWidget* parent)
    : QStackedWidget(parent)
    , m_state(state)
    , m_searching(new RadioBusyPage(kSearchingText, this))
    , m_failed(new RadioEmptyStateView(PlayerSymbol::antennaSlash, kFailedTitle, QString(), this))
    , m_idle(new RadioEmptyStateView(PlayerSymbol::radio, kIdleTitle, kIdleDetail, this))
    , m_table(new RadioTableView(this))
    , m_model(new DirectoryResultsTableModel(this))
{
    // Must come before the selectionModel() connection below, because setModel gives the view a
    // new selection model.
    m_table->setModel(m_model);
    m_table->setAccessibleName(QStringLiteral("Station Directory"));
    // Each entry is width, fixed, minimum. The four minimums and the fixed 70 add up to 280 + 90 +
    // 100 + 70 + 130 = 670, the narrowest viewport in which the stretching station column can keep
    // its minimum.
    m_table->setColumnWidths({{380, false, 280}, {120, false, 90}, {130, false, 100}, {70, true}, {190, false, 130}},
        DirectoryResultsTableModel::stationColumn);
    for (QWidget* page : {m_searching, static_cast<QWidget*>(m_failed), static_cast<QWidget*>(m_table),
             static_cast<QWidget*>(m_idle)})
        addWidget(page);

    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &RadioDirectoryPane::selectionFromTable);
    // The id is looked up again at click time, so a row whose result has left the state plays
    // nothing.
    connect(m_table, &RadioTableView::rowDoubleClicked, this, [this](const QVariant& id) {
        if (const auto result = SavedStationSelection::firstResult(m_state.directoryResults(), {id.toString()}))
            m_state.playDirectoryResult(*result);
    });
    // With several rows selected, the topmost in result order is the one that plays.
    connect(m_table, &RadioTableView::returnPressed, this, [this] {
        if (const auto result = SavedStationSelection::firstResult(
                m_state.directoryResults(), idsOf(m_table->selectedRowIDs())))
            m_state.playDirectoryResult(*result);
    });
    connect(m_table, &RadioTableView::menuRequested, this, [this](const QList<QVariant>& ids, const QPoint& at) {
        QMenu* menu = menuFor(idsOf(ids), this);
        // popup returns at once, so the menu has to outlive this handler and delete itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(&m_state, &InternetRadioViewState::directoryChanged, this, &RadioDirectoryPane::refresh);
    // selectRowsWhere does not signal, so a selection that came from the state is not sent back to
    // it.
    connect(&m_state, &InternetRadioViewState::directorySelectionChanged, this, [this] {
        m_table->selectRowsWhere([this](const QVariant& id) { return m_state.selectedDirectoryIDs().contains(id.toString()); });
    });
    // The state may already hold results or a running search when the pane is built.
    refresh();
}

QSet<QString> RadioDirectoryPane::idsOf(const QList<QVariant>& ids) const
{
    QSet<QString> set;
    for (const QVariant& id : ids)
        set.insert(id.toString());
    return set;
}

void RadioDirectoryPane::refresh()
{
    // Rows are replaced only when the results differ, so a change of the search flag or the error
    // alone leaves the table as it is. New rows need the selection applied again from the ids in
    // the state.
    if (m_model->results() != m_state.directoryResults()) {
        m_model->setResults(m_state.directoryResults());
        m_table->selectRowsWhere([this](const QVariant& id) { return m_state.selectedDirectoryIDs().contains(id.toString()); });
    }
    // The order is the precedence: a running search hides an earlier error or earlier results, and
    // an error hides results that are still in the model.
    if (m_state.isSearching()) {
        setCurrentWidget(m_searching);
    } else if (m_state.directoryError()) {
        m_failed->setDetail(*m_state.directoryError());
        setCurrentWidget(m_failed);
    } else if (!m_state.directoryResults().isEmpty()) {
        setCurrentWidget(m_table);
    } else {
        setCurrentWidget(m_idle);
    }
}

void RadioDirectoryPane::selectionFromTable()
{
    m_state.setSelectedDirectoryIDs(idsOf(m_table->selectedRowIDs()));
}

QMenu* RadioDirectoryPane::menuFor(const QSet<QString>& ids, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    const std::optional<RadioDirectoryResult> found = SavedStationSelection::firstResult(m_state.directoryResults(), ids);
    if (!found)
        return menu;
    InternetRadioViewState* state = &m_state;
    // The actions hold their own copy of the result, so they still act on the clicked station if a
    // new search replaces the list while the menu is open. The state is held by pointer and must
    // outlive the menu.
    const RadioDirectoryResult result = *found;
    menu->addAction(QStringLiteral("Play"), menu, [state, result] { state->playDirectoryResult(result); });
    menu->addAction(QStringLiteral("Add to My Stations"), menu, [state, result] { state->addDirectoryResult(result); });
    menu->addAction(
        QStringLiteral("Add as Favorite"), menu, [state, result] { state->addDirectoryResultAsFavorite(result); });
    if (const std::optional<QUrl> homepage = result.station.homepageURL)
        menu->addAction(
            QStringLiteral("Open Station Website"), menu, [state, url = *homepage] { state->openStationWebsite(url); });
    return menu;
}

} // namespace vesk

#include "moc_RadioDirectoryPane.cpp"
