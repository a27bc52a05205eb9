#pragma once

#include "state/hotkeys/GlobalHotKeyAction.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vesk {

class GlobalHotKeySettingsStore;
class GlobalHotKeyShortcutRow;

// The content of the "Vesk Global Shortcuts" window: one row per shortcut
// under a header with "Reset Defaults" and "Close". The rows show the
// registrar's problems as they are published; a reset rebuilds them from
// the store. Hiding the view saves an edit that is still waiting.
class GlobalHotKeySettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 600;

    explicit GlobalHotKeySettingsView(GlobalHotKeySettingsStore& settings, QWidget* parent = nullptr);

    const QList<GlobalHotKeyShortcutRow*>& rows() const { return m_rows; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* closeButton() const { return m_close; }
    QLabel* unavailableLabel() const { return m_unavailable; }

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildRows();
    void showMessages();
    void showAvailability();
    void applyColors();

    GlobalHotKeySettingsStore& m_settings;
    QLabel* m_subtitle = nullptr;
    QLabel* m_unavailable = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<GlobalHotKeyShortcutRow*> m_rows;
};

} // namespace vesk
