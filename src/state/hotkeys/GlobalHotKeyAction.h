#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The fourteen system-wide shortcuts. The order of the list is the order in
// which they are registered, shown and given their defaults; the raw value
// is also their stored form.
enum class GlobalHotKeyAction {
    playPause,
    previous,
    next,
    volumeUp,
    volumeDown,
    radioPreset1,
    radioPreset2,
    radioPreset3,
    radioPreset4,
    radioPreset5,
    radioPreset6,
    radioPreset7,
    radioPreset8,
    radioPreset9,
};

inline constexpr int kGlobalHotKeyActionCount = 14;

// Every action, in order.
const QList<GlobalHotKeyAction>& allGlobalHotKeyActions();

QString rawValue(GlobalHotKeyAction action);
std::optional<GlobalHotKeyAction> globalHotKeyActionFromRawValue(const QString& raw);
// "Play / Pause", "Previous Track", …, "Radio Preset 9".
QString title(GlobalHotKeyAction action);
// The number the action is registered under: 1 to 5 for transport and
// volume, 100 plus the preset number for a preset.
quint32 hotKeyID(GlobalHotKeyAction action);
std::optional<GlobalHotKeyAction> globalHotKeyActionForHotKeyID(quint32 id);
// 1 to 9 for a preset action; none for the others.
std::optional<int> presetNumber(GlobalHotKeyAction action);
// The action of preset `number` (1 to 9); none for any other number.
std::optional<GlobalHotKeyAction> radioPresetAction(qint64 number);

inline size_t qHash(GlobalHotKeyAction action, size_t seed = 0) noexcept
{
    return ::qHash(int(action), seed);
}

} // namespace vesk
