#pragma once

#include "state/hotkeys/GlobalHotKeyAction.h"

#include <QList>
#include <QString>

namespace vesk {

// One shortcut: the action it performs, whether it is to be registered,
// the key (a code of GlobalHotKeyKeyOption) and the modifier keys as a sum
// of the masks below. Equality compares all four fields.
struct GlobalHotKeyBinding {
    static constexpr quint32 kSuperMask = 256;
    static constexpr quint32 kShiftMask = 512;
    static constexpr quint32 kAltMask = 2048;
    static constexpr quint32 kControlMask = 4096;
    // The only bits a stored binding keeps.
    static constexpr quint32 kModifierMask = kSuperMask | kShiftMask | kAltMask | kControlMask;

    GlobalHotKeyAction action = GlobalHotKeyAction::playPause;
    bool isEnabled = true;
    quint32 keyCode = 0;
    quint32 modifiers = 0;

    bool operator==(const GlobalHotKeyBinding&) const = default;

    // The shortcut as the user reads it: "Disabled", or the held modifier
    // keys in the order Ctrl, Alt, Shift, Super and the key's title, joined
    // by "+" ("Ctrl+Alt+Left Arrow").
    QString displayText() const;

    // The factory defaults: one enabled binding per action, in order.
    static const QList<GlobalHotKeyBinding>& factoryDefaults();
    static GlobalHotKeyBinding factoryDefault(GlobalHotKeyAction action);
};

} // namespace vesk
