/*
 * Fills the saved stations page from the shared view state and sends the user's actions back to
 * it. A change in the store or the search refills the model, after which the state's selection is
 * put back into the table. Clicks, keys and menu entries become calls on the state or its store,
 * and the signals of those two bring the outcome back here. The table and the loading page share
 * one stack, and at most one of the two banners under it is visible.
 */
#include "ui/radio/SavedStationsPane.h"

#include "ui/radio/InternetRadioViewState.h"
#include "ui/radio/RadioBusyPage.h"
#include "ui/radio/RadioDiagnosisBanner.h"
#include "ui/radio/RadioDiagnosisFailureBanner.h"
#include "ui/radio/RadioStationTexts.h"
#include "ui/radio/RadioTableView.h"
#include "ui/radio/SavedStationSelection.h"
#include "ui/radio/SavedStationsTableModel.h"

#include "ui/common/PanelDivider.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include "radio/InternetRadioStore.h"

#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

// A set drops the order and any duplicates, so callers that need a first station must look the
// order up in the store.
QSet<QUuid> uuidsOf(const QList<QVariant>& ids)
{
    QSet<QUuid> set;
    for (const QVariant& id : ids)
        set.insert(id.toUuid());
    return set;
}

} // namespace

SavedStationsPane::SavedStationsPane(InternetRadioViewState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_pages(new QStackedWidget(this))
    , m_loading(new RadioBusyPage(kLoadingText, m_pages))
    , m_table(new RadioTableView(m_pages))
    , m_model(new SavedStationsTableModel(this))
    , m_banner(new RadioDiagnosisBanner(this))
    , m_failure(new RadioDiagnosisFailureBanner(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_table->setAccessibleName(QStringLiteral("Saved Stations"));
    m_pages->addWidget(m_table);
    m_pages->addWidget(m_loading);
    column->addWidget(m_pages, 1);
    column->addWidget(m_banner);
    column->addWidget(m_failure);
    // The model goes in before the selection is connected below: a Qt item view gets a new
    // selection model with each model, so an earlier connection would listen to the old one.
    m_table->setModel(m_model);
    // The six entries follow the order of the model's Column enum, so a column added there needs
    // an entry here.
    m_table->setColumnWidths(
        {{30, true}, {54, true}, {390, false, 280}, {120, false, 90}, {130, false, 100}, {190, false, 130}},
        SavedStationsTableModel::stationColumn);

    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &SavedStationsPane::selectionFromTable);
    connect(m_table, &RadioTableView::rowDoubleClicked, this,
        [this](const QVariant& id) { m_state.playFirst({id.toUuid()}); });
    connect(m_table, &RadioTableView::returnPressed, this,
        [this] { m_state.playFirst(uuidsOf(m_table->selectedRowIDs())); });
    connect(m_table, &RadioTableView::favoriteClicked, this,
        [this](const QVariant& id) { m_state.store().toggleFavorite(id.toUuid()); });
    connect(m_table, &RadioTableView::menuRequested, this, [this](const QList<QVariant>& ids, const QPoint& at) {
        QMenu* menu = selectionMenu(uuidsOf(ids), this);
        // popup() returns at once, so the menu has to outlive this lambda. Without this attribute
        // each request would leave one more menu behind as a child of the pane.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(m_banner, &RadioDiagnosisBanner::dismissed, &m_state, &InternetRadioViewState::dismissDiagnosis);
    connect(m_failure, &RadioDiagnosisFailureBanner::dismissed, &m_state, &InternetRadioViewState::dismissDiagnosisError);

    for (auto signal : {&InternetRadioStore::stationsChanged, &InternetRadioStore::loaded}) {
        connect(&m_state.store(), signal, this, [this] {
            reloadStations();
            refreshBanners();
        });
    }
    connect(&m_state, &InternetRadioViewState::savedSearchChanged, this, &SavedStationsPane::reloadStations);
    connect(&m_state, &InternetRadioViewState::savedSelectionChanged, this, &SavedStationsPane::selectFromState);
    connect(&m_state, &InternetRadioViewState::diagnosisChanged, this, &SavedStationsPane::refreshBanners);
    // The connections report later changes only, so the first fill is done by hand.
    reloadStations();
    refreshBanners();
}

void SavedStationsPane::reloadStations()
{
    // The cast gives both branches of the conditional a common pointer type.
    m_pages->setCurrentWidget(m_state.isLoadingStations() ? static_cast<QWidget*>(m_loading) : m_table);
    m_model->setStations(m_state.filteredSavedStations());
    // The model reset drops the table's selection without emitting selectionChanged, so the state
    // still holds it and can restore it.
    selectFromState();
}

bool SavedStationsPane::showsStations() const
{
    return m_pages->currentWidget() == m_table;
}

void SavedStationsPane::selectFromState()
{
    m_table->selectRowsWhere([this](const QVariant& id) { return m_state.selectedSavedIDs().contains(id.toUuid()); });
}

// Hands over the old selection together with the shown rows, so hidden stations can be told from
// deselected ones. With A and B selected, B and C shown and only C now selected in the table, A
// stays and B goes, which leaves A and C.
void SavedStationsPane::selectionFromTable()
{
    m_state.setSelectedSavedIDs(SavedStationSelection::withShownSelection(
        m_state.selectedSavedIDs(), m_model->stations(), uuidsOf(m_table->selectedRowIDs())));
}

void SavedStationsPane::refreshBanners()
{
    const std::optional<InternetRadioStation> diagnosed = m_state.diagnosedStation();
    // Relies on the state holding a diagnostic whenever it names a diagnosed station.
    if (diagnosed)
        m_banner->showDiagnostic(*diagnosed, *m_state.diagnostic());
    m_banner->setVisible(diagnosed.has_value());
    // A diagnosed station wins over an error, which keeps the two banners from showing together.
    const bool failed = !diagnosed && m_state.diagnosticError().has_value();
    if (failed)
        m_failure->setMessage(*m_state.diagnosticError());
    m_failure->setVisible(failed);
}

QMenu* SavedStationsPane::selectionMenu(const QSet<QUuid>& ids, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    InternetRadioViewState* state = &m_state;
    // Ids that match no station, or an empty set, leave only the Remove entry. For ids C and A in
    // a store ordered A, B, C, the entries in this block act on A, while Remove takes both.
    if (const std::optional<InternetRadioStation> found = SavedStationSelection::firstInStoreOrder(m_state.store().stations(), ids)) {
        // A copy, because the actions run after this method has returned.
        const InternetRadioStation station = *found;
        menu->addAction(QStringLiteral("Play"), menu, [state, station] { state->play(station); });
        menu->addAction(station.isFavorite ? QStringLiteral("Remove Favorite") : QStringLiteral("Favorite"), menu,
            [state, id = station.id] { state->store().toggleFavorite(id); });
        QMenu* presets = presetMenu(station, menu);
        presets->setTitle(QStringLiteral("Radio Preset"));
        menu->addMenu(presets);
        menu->addAction(QStringLiteral("Diagnose Stream"), menu, [state, station] { state->startDiagnosis(station); });
        if (const std::optional<QUrl> homepage = station.homepageURL)
            menu->addAction(QStringLiteral("Open Station Website"), menu,
                [state, url = *homepage] { state->openStationWebsite(url); });
        menu->addSeparator();
    }
    QAction* remove = menu->addAction(QStringLiteral("Remove"), menu, [state, ids] { state->removeStations(ids); });
    remove->setEnabled(!ids.isEmpty());
    return menu;
}

QMenu* SavedStationsPane::presetMenu(const InternetRadioStation& station, QWidget* parent) const
{
    auto* menu = new QMenu(QStringLiteral("Radio Preset"), parent);
    InternetRadioStore* store = &m_state.store();
    menu->addAction(QStringLiteral("None"), menu, [store, id = station.id] { store->assignPreset(std::nullopt, id); });
    menu->addSeparator();
    // Numbers start at 1 and include the maximum; each action captures its own number by value.
    for (qint64 number = 1; number <= InternetRadioStation::kMaximumPreset; ++number) {
        menu->addAction(RadioStationTexts::presetItem(number, m_state.hotKeys()), menu,
            [store, number, id = station.id] { store->assignPreset(number, id); });
    }
    return menu;
}

} // namespace vesk

#include "moc_SavedStationsPane.cpp"
