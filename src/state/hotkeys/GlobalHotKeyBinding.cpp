#include "state/hotkeys/GlobalHotKeyBinding.h"

#include "state/hotkeys/GlobalHotKeyKeyOption.h"

#include <QStringList>

namespace vesk {

namespace {

constexpr quint32 kSpaceKeyCode = 49;
constexpr quint32 kLeftArrowKeyCode = 123;
constexpr quint32 kRightArrowKeyCode = 124;
constexpr quint32 kUpArrowKeyCode = 126;
constexpr quint32 kDownArrowKeyCode = 125;
// The digit keys 1 to 9, for the radio presets.
constexpr quint32 kDigitKeyCodes[9] = {18, 19, 20, 21, 23, 22, 26, 28, 25};

} // namespace

QString GlobalHotKeyBinding::displayText() const
{
    if (!isEnabled)
        return QStringLiteral("Disabled");
    QStringList parts;
    if (modifiers & kControlMask)
        parts.append(QStringLiteral("Ctrl"));
    if (modifiers & kAltMask)
        parts.append(QStringLiteral("Alt"));
    if (modifiers & kShiftMask)
        parts.append(QStringLiteral("Shift"));
    if (modifiers & kSuperMask)
        parts.append(QStringLiteral("Super"));
    parts.append(GlobalHotKeyKeyOption::titleForKeyCode(keyCode));
    return parts.join(QLatin1Char('+'));
}

const QList<GlobalHotKeyBinding>& GlobalHotKeyBinding::factoryDefaults()
{
    static const QList<GlobalHotKeyBinding> defaults = [] {
        constexpr quint32 controlAlt = kControlMask | kAltMask;
        QList<GlobalHotKeyBinding> list{
            {GlobalHotKeyAction::playPause, true, kSpaceKeyCode, kAltMask | kSuperMask},
            {GlobalHotKeyAction::previous, true, kLeftArrowKeyCode, controlAlt},
            {GlobalHotKeyAction::next, true, kRightArrowKeyCode, controlAlt},
            {GlobalHotKeyAction::volumeUp, true, kUpArrowKeyCode, controlAlt},
            {GlobalHotKeyAction::volumeDown, true, kDownArrowKeyCode, controlAlt},
        };
        // Ctrl with a digit switches tabs in browsers and terminals; a
        // system-wide grab of it would take that from every other program,
        // so the presets sit with the transport on Ctrl+Alt.
        for (int preset = 1; preset <= 9; ++preset)
            list.append({*radioPresetAction(preset), true, kDigitKeyCodes[preset - 1], controlAlt});
        return list;
    }();
    return defaults;
}

GlobalHotKeyBinding GlobalHotKeyBinding::factoryDefault(GlobalHotKeyAction action)
{
    return factoryDefaults().at(int(action));
}

} // namespace vesk
