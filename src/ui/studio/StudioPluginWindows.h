#pragma once

#include <QObject>
#include <QPointer>

#include <map>

namespace vesk {

class StudioPluginWindow;
class VeskStudioEffectSlots;

// The plug-in windows of the studio's effect slots: at most one per slot.
// A slot's window closes before the slot's effect is cleared, replaced or
// shut down, so no window ever talks to a freed plug-in.
class StudioPluginWindows : public QObject {
    Q_OBJECT

public:
    explicit StudioPluginWindows(VeskStudioEffectSlots& slots, QObject* parent = nullptr);
    ~StudioPluginWindows() override;

    // Shows the slot's plug-in window (640 × 480, titled with the slot's
    // name), closing one that is open first. An empty slot, or a plug-in
    // with no window that can be shown here, gets none and no message.
    void openAudioUnitUI(int slot);
    StudioPluginWindow* window(int slot) const;

Q_SIGNALS:
    void windowClosed(int slot);

private:
    void closeSlot(int slot);
    void forget(int slot, StudioPluginWindow* window);

    QPointer<VeskStudioEffectSlots> m_slots;
    std::map<int, StudioPluginWindow*> m_windows; // owned; deleted later once closed
};

} // namespace vesk
