/*
 * Stays cheap until first opened: a single entry stands for the current key, and opening the popup
 * swaps in the full list before the base class shows it. m_selection holds the truth, and the
 * visible entry follows it. Values set by code go through synchronize with signals blocked, while
 * a user's pick arrives in chosen, the one place that emits selectionChanged.
 */
#include "ui/hotkeys/GlobalHotKeyKeyPopUp.h"

#include "state/hotkeys/GlobalHotKeyKeyOption.h"

#include <QSignalBlocker>

namespace vesk {

GlobalHotKeyKeyPopUp::GlobalHotKeyKeyPopUp(quint32 keyCode, QWidget* parent)
    : QComboBox(parent)
    , m_selection(keyCode)
{
    // Qt emits activated only for a user's choice, so setCurrentIndex calls never reach chosen.
    connect(this, &QComboBox::activated, this, &GlobalHotKeyKeyPopUp::chosen);
    synchronize();
}

void GlobalHotKeyKeyPopUp::setSelection(quint32 keyCode)
{
    m_selection = keyCode;
    synchronize();
}

void GlobalHotKeyKeyPopUp::showPopup()
{
    fillFullMenu();
    QComboBox::showPopup();
}

void GlobalHotKeyKeyPopUp::synchronize()
{
    const QSignalBlocker blocker(this);
    if (m_hasFullMenu) {
        const int index = findData(m_selection);
        if (index >= 0 && index != currentIndex())
            setCurrentIndex(index);
        return;
    }
    if (count() == 1 && itemData(0).toUInt() == m_selection)
        return;
    clear();
    addItem(GlobalHotKeyKeyOption::titleForKeyCode(m_selection), m_selection);
    setCurrentIndex(0);
}

void GlobalHotKeyKeyPopUp::fillFullMenu()
{
    if (m_hasFullMenu)
        return;
    const QSignalBlocker blocker(this);
    clear();
    for (const GlobalHotKeyKeyOption& option : GlobalHotKeyKeyOption::allOptions())
        addItem(option.title, option.keyCode);
    m_hasFullMenu = true;
    const int index = findData(m_selection);
    if (index >= 0)
        setCurrentIndex(index);
}

void GlobalHotKeyKeyPopUp::chosen(int index)
{
    const quint32 keyCode = itemData(index).toUInt();
    // Picking the entry that is already current also activates it, and must not be announced.
    if (index < 0 || keyCode == m_selection)
        return;
    m_selection = keyCode;
    Q_EMIT selectionChanged(keyCode);
}

} // namespace vesk

#include "moc_GlobalHotKeyKeyPopUp.cpp"
