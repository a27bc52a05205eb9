#pragma once

#include <QSet>
#include <QUuid>
#include <QWidget>

class QMenu;
class QStackedWidget;

namespace vesk {

class InternetRadioViewState;
class RadioDiagnosisBanner;
class RadioBusyPage;
class RadioDiagnosisFailureBanner;
class RadioTableView;
class SavedStationsTableModel;
struct InternetRadioStation;

// The My Stations section: the saved stations the search shows, and under
// them the outcome of the last stream diagnosis. The table's selection is
// the window's; stations the search hides keep theirs. Double click plays
// the row, Return plays the first selected station in store order, the star
// toggles a favourite, and the menu acts on the selected rows. While the
// store still reads a long list, the pane says so instead of showing an
// empty table.
class SavedStationsPane : public QWidget {
    Q_OBJECT
public:
    inline static const QString kLoadingText = QStringLiteral("Loading saved stations\u2026");

    explicit SavedStationsPane(InternetRadioViewState& state, QWidget* parent = nullptr);

    RadioTableView* table() const { return m_table; }
    RadioBusyPage* loadingPage() const { return m_loading; }
    // Whether the table is shown (not the page of a list still loading).
    bool showsStations() const;
    SavedStationsTableModel* model() const { return m_model; }
    RadioDiagnosisBanner* diagnosisBanner() const { return m_banner; }
    RadioDiagnosisFailureBanner* failureBanner() const { return m_failure; }

    // The menu for the rows `ids` (what the table hands it: the selected
    // rows that are shown, none outside the rows). The caller owns it.
    QMenu* selectionMenu(const QSet<QUuid>& ids, QWidget* parent) const;
    // The "Radio Preset" submenu for `station`.
    QMenu* presetMenu(const InternetRadioStation& station, QWidget* parent) const;

private:
    void reloadStations();
    void selectionFromTable();
    void selectFromState();
    void refreshBanners();

    InternetRadioViewState& m_state;
    QStackedWidget* m_pages = nullptr;
    RadioBusyPage* m_loading = nullptr;
    RadioTableView* m_table = nullptr;
    SavedStationsTableModel* m_model = nullptr;
    RadioDiagnosisBanner* m_banner = nullptr;
    RadioDiagnosisFailureBanner* m_failure = nullptr;
};

} // namespace vesk
