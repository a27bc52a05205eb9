#pragma once

#include <QSet>
#include <QUuid>
#include <QWidget>

class QMenu;

namespace vesk {

class InternetRadioViewState;
class RadioDiagnosisBanner;
class RadioDiagnosisFailureBanner;
class RadioTableView;
class SavedStationsTableModel;
struct InternetRadioStation;

// The My Stations section: the saved stations the search shows, and under
// them the outcome of the last stream diagnosis. The table's selection is
// the window's; stations the search hides keep theirs. Double click plays
// the row, Return plays the first selected station in store order, the star
// toggles a favourite, and the menu acts on the selected rows.
class SavedStationsPane : public QWidget {
    Q_OBJECT
public:
    explicit SavedStationsPane(InternetRadioViewState& state, QWidget* parent = nullptr);

    RadioTableView* table() const { return m_table; }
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
    RadioTableView* m_table = nullptr;
    SavedStationsTableModel* m_model = nullptr;
    RadioDiagnosisBanner* m_banner = nullptr;
    RadioDiagnosisFailureBanner* m_failure = nullptr;
};

} // namespace vesk
