#pragma once

#include "VeskAudioUnitDescriptor.h"
#include "VeskAudioUnitSlotState.h"
#include "VeskStudioSlotStateFile.h"

#include "core/VeskResult.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class VeskStudioOutputStage;
namespace lv2 {
class Lv2Effect;
}

// The studio path's three effect slots (0 … 2 here, 1 … 3 in every text):
// the installed plug-ins to choose from, loading a plug-in into a slot or
// clearing it, bypass, the saved slots and their restore at start-up.
//
// Plug-ins are made on a worker thread and put into the output stage on the
// main thread, in the path's current format, between two blocks: the queue
// keeps playing through a slot change, at its position. Per slot only the
// newest request may change the slot; a request cancels a running restore.
// The restore installs what it makes the same way, so it never disturbs a
// queue that started meanwhile.
//
// Main thread only.
class VeskStudioEffectSlots : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(const QString&)> setStatusMessage;
        std::function<void()> signalPathChanged;
    };

    // `statePath` empty: no slot file (nothing restored, nothing saved).
    VeskStudioEffectSlots(std::shared_ptr<VeskStudioOutputStage> stage, const QString& statePath, Hooks hooks,
        QObject* parent = nullptr);
    ~VeskStudioEffectSlots() override;

    // Lists the installed plug-ins, reads the slot file and starts the
    // restore of the slots it holds.
    void start();

    const std::vector<VeskAudioUnitDescriptor>& availableAudioUnits() const { return m_available; }
    std::array<std::optional<QString>, kEffectSlotCount> loadedAudioUnitNames() const;
    const VeskAudioUnitStateArchive& audioUnitStates() const { return m_states; }
    bool isRestoring() const { return m_restoring; }

    // Loads the plug-in into `slot`, or clears the slot without one. Ends
    // with slotChangeFinished (unless a newer request for the slot or the
    // shutdown came first).
    void selectAudioUnit(const std::optional<VeskAudioUnitDescriptor>& descriptor, int slot);
    // The same by plug-in URI (empty: clear).
    void selectEffect(int slot, const QString& uri);
    void setBypass(bool bypassed, int slot);
    bool setEffectControl(int slot, const QString& symbol, float value);
    QString loadedEffectName(int slot) const;
    // The effect in `slot`, for a plug-in window; valid until
    // effectAboutToBeReleased names the slot.
    lv2::Lv2Effect* effect(int slot) const;
    // Effects in the path that are not bypassed.
    int activeCount() const;

    // The path's format changed: effects are made again for it, keeping
    // their state. Blocks until they are in place.
    void setFormat(double sampleRate, int channels);

    // Captures every loaded slot's full state and bypass into its saved
    // state and saves the three slots (in the background, or before
    // returning when `flushSynchronously`).
    void persist(bool flushSynchronously);
    // Saves synchronously, then lets every effect go. Idempotent.
    void shutdown();

Q_SIGNALS:
    void availableAudioUnitsChanged();
    void loadedAudioUnitNamesChanged();
    // Emitted (directly) just before the slot's effect is freed or
    // replaced: whatever uses it must let it go now.
    void effectAboutToBeReleased(int slot);
    void slotChangeFinished(int slot);
    void restoreFinished();

private:
    struct Slot {
        QString uri;
        QString name;
        lv2::Lv2Effect* effect = nullptr; // held by the output stage
    };
    struct LoadRequest {
        int slot = 0;
        quint64 generation = 0;
        bool restoring = false;
        VeskAudioUnitDescriptor descriptor;
        QString turtle; // state to restore; empty: none
        bool bypassed = false;
        double sampleRate = 0;
        int channels = 0;
    };

    void startLoad(LoadRequest request);
    void applyLoad(LoadRequest request, VeskResult<std::unique_ptr<lv2::Lv2Effect>> made);
    void install(int slot, const VeskAudioUnitDescriptor& descriptor, std::unique_ptr<lv2::Lv2Effect> effect,
        bool restoring);
    void clearSlot(int slot);
    std::unique_ptr<lv2::Lv2Effect> replace(int slot, std::unique_ptr<lv2::Lv2Effect> effect);
    void restoreFrom(int slot);
    void finishRestore();
    void cancelRestore();
    void slotsChanged();
    static bool isSlot(int slot) { return slot >= 0 && slot < kEffectSlotCount; }
    void setStatus(const QString& message);

    std::shared_ptr<VeskStudioOutputStage> m_stage;
    VeskStudioSlotStateFile m_file;
    Hooks m_hooks;
    std::vector<VeskAudioUnitDescriptor> m_available;
    std::array<Slot, kEffectSlotCount> m_slots;
    VeskAudioUnitStateArchive m_states;
    std::array<quint64, kEffectSlotCount> m_generations{};
    quint64 m_nextGeneration = 1;
    quint64 m_restoreGeneration = 0;
    bool m_restoring = false;
    double m_sampleRate = 48'000;
    int m_channels = 2;
    bool m_didShutdown = false;
};

} // namespace vesk
