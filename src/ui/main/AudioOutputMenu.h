#pragma once

#include <QToolButton>

namespace vesk {

class AppState;

// The output menu: the system default, every listed device (the chosen one
// checked) and Refresh Outputs. Choosing a row asks the state to switch;
// the title names the chosen output.
class AudioOutputMenu : public QToolButton {
    Q_OBJECT
public:
    AudioOutputMenu(AppState& state, QWidget* parent = nullptr);

    // The title as the state stands, and as it shows in the button's width.
    static QString outputMenuTitle(const AppState& state);
    QString shownTitle() const;
    void setCompact(bool compact);

    // Rebuilds the menu's rows from the state (also before it opens).
    void rebuildMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshTitle();

    AppState& m_state;
    QString m_fullTitle;
};

} // namespace vesk
