#pragma once

#include <QComboBox>

namespace vesk {

// The key menu of one shortcut row. Until the user first opens it, it holds
// only the current key, so a window of fourteen rows builds no menus; the
// first press fills in all 59 keys with the current one selected.
class GlobalHotKeyKeyPopUp : public QComboBox {
    Q_OBJECT
public:
    explicit GlobalHotKeyKeyPopUp(quint32 keyCode, QWidget* parent = nullptr);

    quint32 selection() const { return m_selection; }
    // Shows `keyCode` without announcing a change.
    void setSelection(quint32 keyCode);
    bool hasFullMenu() const { return m_hasFullMenu; }

    void showPopup() override;

Q_SIGNALS:
    // The user chose another key.
    void selectionChanged(quint32 keyCode);

private:
    void synchronize();
    void fillFullMenu();
    void chosen(int index);

    quint32 m_selection = 0;
    bool m_hasFullMenu = false;
};

} // namespace vesk
