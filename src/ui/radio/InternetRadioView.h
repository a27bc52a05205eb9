#pragma once

#include "ui/common/UtilityWindowOpener.h"
#include "ui/panels/FilePanel.h"

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vesk {

class AddRadioStationView;
class AppState;
class GlobalHotKeySettingsStore;
class InternetRadioViewState;
class RadioActionBar;
class RadioDirectoryPane;
class SavedStationsPane;
class SessionStores;
struct RadioWindowServices;

// The content of the "Vesk Internet Radio" window: a header with the
// section control ("My Stations", "Directory"), the section's search and
// "Close"; the section's pane; the action bar. Building it makes the
// station store when there is none yet; closing the window drops whatever
// its searches and diagnosis were still waiting for.
class InternetRadioView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 780;
    static constexpr int kMinimumHeight = 520;
    inline static const QString kWindowKey = QStringLiteral("internet-radio");

    InternetRadioView(AppState& appState, SessionStores& stores, GlobalHotKeySettingsStore& hotKeys,
        const RadioWindowServices& services, UtilityWindowOpener windows = {}, QWidget* parent = nullptr);
    ~InternetRadioView() override;

    InternetRadioViewState& state() const { return *m_state; }
    SavedStationsPane* savedPane() const { return m_saved; }
    RadioDirectoryPane* directoryPane() const { return m_directory; }
    RadioActionBar* actionBar() const { return m_actionBar; }
    QPushButton* sectionButton(int section) const;
    QLineEdit* savedSearchField() const { return m_savedSearch; }
    QLineEdit* directorySearchField() const { return m_directorySearch; }
    QPushButton* searchButton() const { return m_search; }
    QPushButton* closeButton() const { return m_close; }
    // The add-station sheet while it is shown.
    AddRadioStationView* addStationSheet() const;

    // Shows the add-station sheet over the window.
    void showAddStation();
    // How the import asks for files; tests answer for the user.
    FileChooser chooseFiles = FilePanel::choose;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeHeader();
    void refreshHeader();
    // The chosen segment in the accent colour, the other as a plain button.
    void paintSections();

    InternetRadioViewState* m_state = nullptr;
    const RadioWindowServices& m_services;
    UtilityWindowOpener m_windows;
    QButtonGroup* m_sections = nullptr;
    QLineEdit* m_savedSearch = nullptr;
    QLineEdit* m_directorySearch = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_close = nullptr;
    QStackedWidget* m_panes = nullptr;
    SavedStationsPane* m_saved = nullptr;
    RadioDirectoryPane* m_directory = nullptr;
    RadioActionBar* m_actionBar = nullptr;
    QPointer<AddRadioStationView> m_sheet;
};

} // namespace vesk
