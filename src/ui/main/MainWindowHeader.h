#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;

namespace vesk {

class AppState;
class ElidedLabel;

// The top row of the main window: the badge, "Vesk" and the status line,
// the scanning indicator (regular layout) and the Open and Clear buttons.
class MainWindowHeader : public QWidget {
    Q_OBJECT
public:
    MainWindowHeader(AppState& state, QWidget* parent = nullptr);

    void setCompact(bool compact);

    // "Native Linux audio player", or "Playing "/"Ready " and the title.
    static QString statusLine(const AppState& state);

    ElidedLabel* statusLabel() const { return m_status; }
    QToolButton* openButton() const { return m_open; }
    QToolButton* clearButton() const { return m_clear; }
    QWidget* scanIndicator() const { return m_scanBox; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshButtonColours();

    AppState& m_state;
    bool m_compact = false;
    QBoxLayout* m_row;
    QWidget* m_badge;
    QLabel* m_title;
    ElidedLabel* m_status;
    QWidget* m_scanBox;
    ElidedLabel* m_scanStatus;
    QToolButton* m_open;
    QToolButton* m_clear;
};

} // namespace vesk
