/*
 * Turns actions into stored strings, titles and registration numbers, and finds the action again
 * from a string, a registration number or a preset number. The two reverse lookups walk the full
 * action list and compare with the forward function, so a changed string or number needs editing
 * in one place. Preset handling is arithmetic on the enum's values, so the presets must stay
 * consecutive and last.
 */
#include "state/hotkeys/GlobalHotKeyAction.h"

namespace vesk {

namespace {

constexpr quint32 kPresetHotKeyIDBase = 100;

} // namespace

const QList<GlobalHotKeyAction>& allGlobalHotKeyActions()
{
    static const QList<GlobalHotKeyAction> actions = [] {
        QList<GlobalHotKeyAction> list;
        // Casts 0 to 13 to actions, so the count must match the enum; an action beyond it would be
        // missing from both reverse lookups.
        for (int i = 0; i < kGlobalHotKeyActionCount; ++i)
            list.append(GlobalHotKeyAction(i));
        return list;
    }();
    return actions;
}

QString rawValue(GlobalHotKeyAction action)
{
    switch (action) {
    case GlobalHotKeyAction::playPause: return QStringLiteral("playPause");
    case GlobalHotKeyAction::previous: return QStringLiteral("previous");
    case GlobalHotKeyAction::next: return QStringLiteral("next");
    case GlobalHotKeyAction::volumeUp: return QStringLiteral("volumeUp");
    case GlobalHotKeyAction::volumeDown: return QStringLiteral("volumeDown");
    default: break;
    }
    // Only presets get here, so presetNumber() has a value to dereference. A new non-preset action
    // needs its own case above.
    return QStringLiteral("radioPreset") + QString::number(*presetNumber(action));
}

std::optional<GlobalHotKeyAction> globalHotKeyActionFromRawValue(const QString& raw)
{
    for (GlobalHotKeyAction action : allGlobalHotKeyActions()) {
        if (rawValue(action) == raw)
            return action;
    }
    return std::nullopt;
}

QString title(GlobalHotKeyAction action)
{
    switch (action) {
    case GlobalHotKeyAction::playPause: return QStringLiteral("Play / Pause");
    case GlobalHotKeyAction::previous: return QStringLiteral("Previous Track");
    case GlobalHotKeyAction::next: return QStringLiteral("Next Track");
    case GlobalHotKeyAction::volumeUp: return QStringLiteral("Volume Up");
    case GlobalHotKeyAction::volumeDown: return QStringLiteral("Volume Down");
    default: break;
    }
    return QStringLiteral("Radio Preset ") + QString::number(*presetNumber(action));
}

quint32 hotKeyID(GlobalHotKeyAction action)
{
    // Presets are tested first: preset 9 gives 109, while volumeDown, with enum value 4, gives 5.
    // The two ranges don't overlap.
    if (const std::optional<int> preset = presetNumber(action))
        return kPresetHotKeyIDBase + quint32(*preset);
    return quint32(action) + 1;
}

std::optional<GlobalHotKeyAction> globalHotKeyActionForHotKeyID(quint32 id)
{
    for (GlobalHotKeyAction action : allGlobalHotKeyActions()) {
        if (hotKeyID(action) == id)
            return action;
    }
    return std::nullopt;
}

std::optional<int> presetNumber(GlobalHotKeyAction action)
{
    // The five actions before radioPreset1 give -5 to -1 and so no number; radioPreset3 gives 2,
    // hence preset 3.
    const int offset = int(action) - int(GlobalHotKeyAction::radioPreset1);
    if (offset < 0)
        return std::nullopt;
    return offset + 1;
}

std::optional<GlobalHotKeyAction> radioPresetAction(qint64 number)
{
    // The range is checked on the 64-bit value, before the narrowing to int below could change it.
    if (number < 1 || number > 9)
        return std::nullopt;
    return GlobalHotKeyAction(int(GlobalHotKeyAction::radioPreset1) + int(number) - 1);
}

} // namespace vesk
