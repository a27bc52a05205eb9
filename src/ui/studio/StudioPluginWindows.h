#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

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
    // Whether the slot holds a plug-in whose own window can be shown here
    // (an X11 interface; Gtk and Qt 5 ones cannot be embedded).
    bool canOpen(int slot) const;
    StudioPluginWindow* window(int slot) const;

Q_SIGNALS:
    void windowClosed(int slot);

private:
    void closeSlot(int slot);
    void forget(int slot, StudioPluginWindow* window);

    QPointer<VeskStudioEffectSlots> m_slots;
    std::map<int, StudioPluginWindow*> m_windows; // owned; deleted later once closed
    // Whether each plug-in URI asked about has a window: the answer reads
    // the plug-in's description, and the slots are refreshed with every
    // meter update.
    mutable std::map<QString, bool> m_hasWindow;
};

} // namespace vesk
