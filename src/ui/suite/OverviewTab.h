#pragma once

#include <QList>
#include <QWidget>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vesk {

class AppState;
class ElidedLabel;
class SuiteSymbolLabel;
class VeskProfessionalSuiteStore;

// The suite window's first tab: the Operation Center (the running
// operation with Cancel, or the last 8 finished ones with Clear History)
// and one row per suite feature telling whether it can be used now. It
// keeps no state: everything follows the store and the application state.
class OverviewTab : public QWidget {
    Q_OBJECT
public:
    OverviewTab(AppState& appState, VeskProfessionalSuiteStore& store, QWidget* parent = nullptr);

    QGroupBox* operationCenter() const { return m_center; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* clearHistoryButton() const { return m_clearHistory; }
    QLabel* activeTitle() const { return m_activeTitle; }
    // The history rows shown, top to bottom, and the dividers between them.
    QList<QWidget*> historyRows() const { return m_historyRows; }
    int historyDividerCount() const { return m_historyDividers; }

    struct CapabilityRowWidgets {
        QWidget* row = nullptr;
        SuiteSymbolLabel* status = nullptr;
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        QLabel* capability = nullptr;
    };
    const QList<CapabilityRowWidgets>& capabilityRows() const { return m_capabilities; }

private:
    void buildOperationCenter(QVBoxLayout* layout);
    void buildCapabilities(QVBoxLayout* layout);
    void refreshOperation();
    void refreshHistory();
    void refreshCapabilities();

    AppState& m_appState;
    VeskProfessionalSuiteStore& m_store;
    QGroupBox* m_center = nullptr;
    QWidget* m_active = nullptr;
    QWidget* m_idle = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_activeTitle = nullptr;
    ElidedLabel* m_activeMessage = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_clearHistory = nullptr;
    QLabel* m_emptyHistory = nullptr;
    QWidget* m_historyDivider = nullptr;
    QWidget* m_history = nullptr;
    QList<QWidget*> m_historyRows;
    int m_historyDividers = 0;
    QList<CapabilityRowWidgets> m_capabilities;
};

} // namespace vesk
