#pragma once

#include "state/hotkeys/GlobalHotKeyBinding.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;

namespace vesk {

class GlobalHotKeyKeyPopUp;
class GlobalHotKeySettingsStore;

// One shortcut in the settings window: an enable switch, the action's
// title, the key, the four modifier boxes and the shortcut as text, with the
// registrar's message for the action below when there is one. The row keeps
// its own working copy of the binding, taken from the store when the row is
// made; every edit goes to the store, which saves it shortly after.
class GlobalHotKeyShortcutRow : public QWidget {
    Q_OBJECT
public:
    GlobalHotKeyShortcutRow(GlobalHotKeyAction action, GlobalHotKeySettingsStore& settings, QWidget* parent = nullptr);

    GlobalHotKeyAction action() const { return m_binding.action; }
    const GlobalHotKeyBinding& binding() const { return m_binding; }
    // Shows `message` under the controls, or hides the line for none.
    void setMessage(const QString& message);

    QCheckBox* enableToggle() const { return m_enabled; }
    GlobalHotKeyKeyPopUp* keyPopUp() const { return m_key; }
    // Control, Alt, Shift, Super.
    const std::array<QCheckBox*, 4>& modifierBoxes() const { return m_modifiers; }
    QLabel* shortcutLabel() const { return m_shortcut; }
    QLabel* messageLabel() const { return m_message; }

    static constexpr int kTitleWidth = 150;
    static constexpr int kKeyWidth = 130;
    static constexpr int kShortcutWidth = 110;
    static constexpr int kMessageIndent = 38;

protected:
    void changeEvent(QEvent* event) override;

private:
    void edit(const GlobalHotKeyBinding& changed);
    void showBinding();
    void applyColors();

    GlobalHotKeySettingsStore& m_settings;
    GlobalHotKeyBinding m_binding;
    QCheckBox* m_enabled = nullptr;
    GlobalHotKeyKeyPopUp* m_key = nullptr;
    std::array<QCheckBox*, 4> m_modifiers{};
    QLabel* m_shortcut = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace vesk
