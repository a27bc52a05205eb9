#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// One key a shortcut may use. `keyCode` is the key's number in Vesk's own
// key table, which is what the preferences store; `qtKey` names the same key
// for the windowing layer, which finds it on the keyboard at hand.
struct GlobalHotKeyKeyOption {
    quint32 keyCode = 0;
    QString title;
    int qtKey = 0;

    // The 59 selectable keys (special keys, letters, digits, F1 to F12), in
    // the order the key menu shows them; each key code occurs once.
    static const QList<GlobalHotKeyKeyOption>& allOptions();
    static std::optional<GlobalHotKeyKeyOption> option(quint32 keyCode);
    static bool isSelectable(quint32 keyCode) { return option(keyCode).has_value(); }
    // The option's title; "Key " and the code for a code no option has.
    static QString titleForKeyCode(quint32 keyCode);
};

} // namespace vesk
