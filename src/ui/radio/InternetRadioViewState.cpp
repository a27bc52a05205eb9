/*
 * Carries out the radio window's operations and holds their outcomes for widgets to read back. A
 * setter returns early when nothing changes; otherwise it stores the value first and then emits,
 * so a slot that reads back sees the new state. Both background jobs take the same path: the start
 * method clears the old outcome and hands a copied service to a slot, and the finish method stores
 * the answer and emits. Bulk actions on saved stations work on the selection cut down to what the
 * search shows.
 */
#include "ui/radio/InternetRadioViewState.h"

#include "ui/radio/RadioWindowServices.h"
#include "ui/radio/SavedStationSelection.h"

#include "state/appstate/AppState.h"
#include "state/sessions/SessionStores.h"

#include "radio/InternetRadioStore.h"

#include "core/VeskTaskRunner.h"

#include <QDesktopServices>

namespace vesk {

QString InternetRadioViewState::sectionTitle(Section section)
{
    switch (section) {
    case Section::saved:
        return QStringLiteral("My Stations");
    case Section::directory:
        return QStringLiteral("Directory");
    }
    // Reached only with a value outside the enumeration; a known section returns from the switch.
    return {};
}

std::optional<InternetRadioViewState::Section> InternetRadioViewState::sectionFromTitle(const QString& title)
{
    // Compares against sectionTitle() itself, so the two directions cannot drift apart. The match
    // is exact: "Directory" gives the section, "directory" gives nothing.
    for (const Section section : {Section::saved, Section::directory}) {
        if (sectionTitle(section) == title)
            return section;
    }
    return std::nullopt;
}

// The services are held by reference and must be alive whenever a job is started; the job itself
// then runs on a copy.
InternetRadioViewState::InternetRadioViewState(AppState& appState, SessionStores& stores,
    GlobalHotKeySettingsStore& hotKeys, const RadioWindowServices& services, QObject* parent)
    : QObject(parent)
    , openURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , m_appState(appState)
    , m_store(stores.radio())
    , m_hotKeys(hotKeys)
    , m_services(services)
{
}

InternetRadioViewState::~InternetRadioViewState()
{
    // Done here, while the slots and result fields still exist; members are destroyed after this
    // body.
    cancelTasks();
}

void InternetRadioViewState::cancelTasks()
{
    m_searchSlot.cancel();
    m_diagnosisSlot.cancel();
    // A dropped answer never reaches finishDirectorySearch(), which otherwise clears this flag,
    // and canSearchDirectory() would stay false.
    m_isSearching = false;
}

void InternetRadioViewState::setSection(Section section)
{
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT sectionChanged();
}

// ---- My Stations ----

void InternetRadioViewState::setSavedSearch(const QString& search)
{
    if (m_savedSearch == search)
        return;
    m_savedSearch = search;
    Q_EMIT savedSearchChanged();
}

bool InternetRadioViewState::isLoadingStations() const
{
    return !m_store.isLoaded();
}

QList<InternetRadioStation> InternetRadioViewState::filteredSavedStations() const
{
    // Asking for the list would wait for it.
    if (isLoadingStations())
        return {};
    return SavedStationSelection::filtered(m_store.stations(), m_savedSearch);
}

void InternetRadioViewState::setSelectedSavedIDs(const QSet<QUuid>& ids)
{
    if (m_selectedSavedIDs == ids)
        return;
    m_selectedSavedIDs = ids;
    Q_EMIT savedSelectionChanged();
}

QSet<QUuid> InternetRadioViewState::shownSelectedSavedIDs() const
{
    // With A and B selected and a search that shows B and C, this gives just B; the stored
    // selection keeps both.
    return SavedStationSelection::shownSelected(filteredSavedStations(), m_selectedSavedIDs);
}

void InternetRadioViewState::play(const InternetRadioStation& station)
{
    // Refusals are the application state's to show.
    m_appState.startRadio(station);
}

void InternetRadioViewState::playFirst(const QSet<QUuid>& ids)
{
    if (const auto station = SavedStationSelection::firstInStoreOrder(m_store.stations(), ids))
        play(*station);
}

void InternetRadioViewState::removeStations(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return;
    m_store.removeStations(ids);
    // Subtracts from a copy, because the setter compares old with new: changing the member in
    // place would make them equal and lose the signal. With A and B selected, removing B leaves A.
    setSelectedSavedIDs(QSet<QUuid>(m_selectedSavedIDs).subtract(ids));
    // A removed station's banner goes with it.
    Q_EMIT diagnosisChanged();
}

void InternetRadioViewState::removeSelectedStations()
{
    // Only what the user can see: a station the search hides is not removed
    // unseen, and stays selected.
    removeStations(shownSelectedSavedIDs());
}

// ---- Stream diagnosis ----

void InternetRadioViewState::startDiagnosis(const InternetRadioStation& station)
{
    // Cleared before the new id is set, or diagnosedStation() would pair the previous result with
    // the new station.
    m_diagnostic.reset();
    m_diagnosticError.reset();
    m_diagnosticStationID = station.id;
    // The task takes its own copy: it may still run after the app model,
    // and the services with it, are gone at quit.
    runInBackground(
        this, m_diagnosisSlot,
        [diagnostics = m_services.diagnostics, station](std::stop_token) { return diagnostics.diagnose(station); },
        [this, id = station.id](VeskResult<RadioStreamDiagnostic> result) { finishDiagnosis(id, result); });
    // Emitted after the start, so that listeners asking isDiagnosing() see the new run.
    Q_EMIT diagnosisChanged();
}

void InternetRadioViewState::finishDiagnosis(const QUuid& stationID, const VeskResult<RadioStreamDiagnostic>& result)
{
    // Only the newest diagnosis gets here, and only while its station is
    // still the one asked about (a dismissal forgets it).
    if (m_diagnosticStationID == stationID) {
        // A cancelled run sets neither field, so no banner has anything to show.
        if (result)
            m_diagnostic = *result;
        else if (!result.error().isCancelled())
            m_diagnosticError = result.error().message;
    }
    // Emitted even when the answer was ignored: the run is over, and whether "Diagnose" is enabled
    // depends on that.
    Q_EMIT diagnosisChanged();
}

void InternetRadioViewState::diagnoseSelectedStation()
{
    // Two selected stations with one hidden by the search count as one, and the visible one is
    // diagnosed.
    const QSet<QUuid> shown = shownSelectedSavedIDs();
    if (shown.size() != 1)
        return;
    if (const auto station = SavedStationSelection::firstInStoreOrder(m_store.stations(), shown))
        startDiagnosis(*station);
}

void InternetRadioViewState::dismissDiagnosis()
{
    // This does not stop a running diagnosis. Its answer is ignored later, because an empty id
    // equals no station's id.
    m_diagnostic.reset();
    m_diagnosticError.reset();
    m_diagnosticStationID.reset();
    Q_EMIT diagnosisChanged();
}

void InternetRadioViewState::dismissDiagnosisError()
{
    m_diagnosticError.reset();
    Q_EMIT diagnosisChanged();
}

std::optional<InternetRadioStation> InternetRadioViewState::diagnosedStation() const
{
    // After a failed run the id is set but there is no result, so both are checked. The lookup in
    // the store makes a removed station disappear from the banner.
    if (!m_diagnostic || !m_diagnosticStationID)
        return std::nullopt;
    return SavedStationSelection::firstInStoreOrder(m_store.stations(), {*m_diagnosticStationID});
}

// ---- Directory ----

void InternetRadioViewState::setDirectoryQuery(const QString& query)
{
    if (m_directoryQuery == query)
        return;
    m_directoryQuery = query;
    Q_EMIT directoryChanged();
}

void InternetRadioViewState::startDirectorySearch()
{
    // "  jazz " is searched as "jazz", and a query of blanks alone starts nothing.
    const QString query = m_directoryQuery.trimmed();
    if (query.isEmpty())
        return;
    m_isSearching = true;
    // Only the error and the selection go now; the former results stay listed until the answer
    // comes.
    m_directoryError.reset();
    setSelectedDirectoryIDs({});
    // A copy, as for the diagnosis.
    runInBackground(
        this, m_searchSlot,
        [directory = m_services.directory, query](std::stop_token) {
            return directory.search(query, kDirectoryResultLimit);
        },
        [this](VeskResult<QList<RadioDirectoryResult>> result) { finishDirectorySearch(result); });
    Q_EMIT directoryChanged();
}

void InternetRadioViewState::finishDirectorySearch(const VeskResult<QList<RadioDirectoryResult>>& result)
{
    // Only the newest search gets here.
    if (result) {
        m_directoryResults = *result;
        // An empty answer is a success, but it is reported through the error text so that the list
        // is not blank without a reason.
        if (m_directoryResults.isEmpty())
            m_directoryError = kNoDirectoryMatchMessage;
    } else if (!result.error().isCancelled()) {
        // A real failure drops the old results, while a cancelled search keeps them.
        m_directoryResults.clear();
        m_directoryError = result.error().message;
    }
    m_isSearching = false;
    Q_EMIT directoryChanged();
}

void InternetRadioViewState::setSelectedDirectoryIDs(const QSet<QString>& ids)
{
    if (m_selectedDirectoryIDs == ids)
        return;
    m_selectedDirectoryIDs = ids;
    Q_EMIT directorySelectionChanged();
}

void InternetRadioViewState::playDirectoryResult(const RadioDirectoryResult& result)
{
    m_appState.startRadio(result.station);
}

void InternetRadioViewState::addDirectoryResult(const RadioDirectoryResult& result)
{
    m_store.add(result.station);
}

void InternetRadioViewState::addDirectoryResultAsFavorite(const RadioDirectoryResult& result)
{
    // Marks a copy, so the entry in the result list stays as the directory sent it.
    InternetRadioStation favorite = result.station;
    favorite.isFavorite = true;
    m_store.add(favorite);
}

void InternetRadioViewState::addSelectedDirectoryResults()
{
    // Walks the results rather than the selected ids, since a QSet has no order: stations are
    // added in the order listed.
    for (const RadioDirectoryResult& result : m_directoryResults) {
        if (m_selectedDirectoryIDs.contains(result.id))
            m_store.add(result.station);
    }
}

void InternetRadioViewState::openStationWebsite(const QUrl& url) const
{
    // Calling an empty std::function would throw.
    if (openURL)
        openURL(url);
}

} // namespace vesk

#include "moc_InternetRadioViewState.cpp"
