#pragma once

#include "radio/InternetRadioStation.h"
#include "radio/RadioDirectoryResult.h"
#include "radio/RadioStreamDiagnostic.h"

#include "core/VeskOperationSlot.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesk {

class AppState;
class GlobalHotKeySettingsStore;
class InternetRadioStore;
class SessionStores;
struct RadioWindowServices;

// What the radio window holds while it is open: the section shown, both
// searches, both selections, the directory's results and the stream
// diagnosis, with every operation of the window on them. A directory search
// and a diagnosis run on the thread pool, one of each kind at a time: a new
// one supersedes the running one, whose answer is then dropped, and
// destroying the state (closing the window) cancels both. Main thread only.
class InternetRadioViewState : public QObject {
    Q_OBJECT

public:
    enum class Section { saved, directory };
    static QString sectionTitle(Section section);
    static std::optional<Section> sectionFromTitle(const QString& title);

    inline static const QString kNoDirectoryMatchMessage = QStringLiteral("No working station matched this search.");
    static constexpr qsizetype kDirectoryResultLimit = 100;

    // Makes the station store of `stores` when there is none yet. The preset
    // items name the shortcuts of `hotKeys`.
    InternetRadioViewState(AppState& appState, SessionStores& stores, GlobalHotKeySettingsStore& hotKeys,
        const RadioWindowServices& services, QObject* parent = nullptr);
    ~InternetRadioViewState() override;

    AppState& appState() const { return m_appState; }
    InternetRadioStore& store() const { return m_store; }
    GlobalHotKeySettingsStore& hotKeys() const { return m_hotKeys; }
    const RadioWindowServices& services() const { return m_services; }

    Section section() const { return m_section; }
    void setSection(Section section);

    // ---- My Stations ----
    // While the store still reads its list; the list then shows nothing, and
    // the store's `loaded` says when it came.
    bool isLoadingStations() const;
    const QString& savedSearch() const { return m_savedSearch; }
    void setSavedSearch(const QString& search);
    QList<InternetRadioStation> filteredSavedStations() const;
    const QSet<QUuid>& selectedSavedIDs() const { return m_selectedSavedIDs; }
    void setSelectedSavedIDs(const QSet<QUuid>& ids);
    // The selected stations the search shows: what every action on the
    // selection acts on. A station the search hides stays selected but is
    // left alone until it is shown again.
    QSet<QUuid> shownSelectedSavedIDs() const;

    void play(const InternetRadioStation& station);
    // Plays the first station of `ids` in store order.
    void playFirst(const QSet<QUuid>& ids);
    // Removes the stations of `ids` and takes them out of the selection.
    void removeStations(const QSet<QUuid>& ids);
    // The action bar's "Remove": the selected stations that are shown.
    void removeSelectedStations();
    bool canRemoveSelectedStations() const { return !shownSelectedSavedIDs().isEmpty(); }

    // ---- Stream diagnosis ----
    void startDiagnosis(const InternetRadioStation& station);
    // Diagnoses the one selected station that is shown.
    void diagnoseSelectedStation();
    bool canDiagnoseSelectedStation() const { return shownSelectedSavedIDs().size() == 1 && !isDiagnosing(); }
    bool isDiagnosing() const { return m_diagnosisSlot.isRunning(); }
    void dismissDiagnosis();
    void dismissDiagnosisError();
    const std::optional<RadioStreamDiagnostic>& diagnostic() const { return m_diagnostic; }
    const std::optional<QString>& diagnosticError() const { return m_diagnosticError; }
    const std::optional<QUuid>& diagnosticStationID() const { return m_diagnosticStationID; }
    // The station whose result the banner shows: none when there is no
    // result or its station is gone.
    std::optional<InternetRadioStation> diagnosedStation() const;

    // ---- Directory ----
    const QString& directoryQuery() const { return m_directoryQuery; }
    void setDirectoryQuery(const QString& query);
    bool canSearchDirectory() const { return !m_isSearching && !m_directoryQuery.trimmed().isEmpty(); }
    void startDirectorySearch();
    bool isSearching() const { return m_isSearching; }
    const QList<RadioDirectoryResult>& directoryResults() const { return m_directoryResults; }
    const std::optional<QString>& directoryError() const { return m_directoryError; }
    const QSet<QString>& selectedDirectoryIDs() const { return m_selectedDirectoryIDs; }
    void setSelectedDirectoryIDs(const QSet<QString>& ids);

    void playDirectoryResult(const RadioDirectoryResult& result);
    void addDirectoryResult(const RadioDirectoryResult& result);
    void addDirectoryResultAsFavorite(const RadioDirectoryResult& result);
    void addSelectedDirectoryResults();

    void openStationWebsite(const QUrl& url) const;
    // Opens a web address with the desktop's handler; tests set their own.
    std::function<void(const QUrl&)> openURL;

    // Cancels the search and the diagnosis; their answers are dropped.
    void cancelTasks();

Q_SIGNALS:
    void sectionChanged();
    void savedSearchChanged();
    void savedSelectionChanged();
    void diagnosisChanged();
    void directoryChanged();
    void directorySelectionChanged();

private:
    void finishDiagnosis(const QUuid& stationID, const VeskResult<RadioStreamDiagnostic>& result);
    void finishDirectorySearch(const VeskResult<QList<RadioDirectoryResult>>& result);

    AppState& m_appState;
    InternetRadioStore& m_store;
    GlobalHotKeySettingsStore& m_hotKeys;
    const RadioWindowServices& m_services;

    Section m_section = Section::saved;
    QString m_savedSearch;
    QSet<QUuid> m_selectedSavedIDs;

    VeskOperationSlot m_diagnosisSlot;
    std::optional<RadioStreamDiagnostic> m_diagnostic;
    std::optional<QString> m_diagnosticError;
    std::optional<QUuid> m_diagnosticStationID;

    QString m_directoryQuery;
    QList<RadioDirectoryResult> m_directoryResults;
    QSet<QString> m_selectedDirectoryIDs;
    bool m_isSearching = false;
    std::optional<QString> m_directoryError;
    VeskOperationSlot m_searchSlot;
};

} // namespace vesk
