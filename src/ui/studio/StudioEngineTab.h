#pragma once

#include "ui/common/ChoiceListPopup.h"
#include "ui/panels/FilePanel.h"

#include "studio/VeskSRCSettingValues.h"

#include <QWidget>

#include <array>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vesk {

class AppState;
class PlayerEngine;
class StageMeterRow;
class StudioPluginWindows;
class VeskDirectPCMPlayer;
class VeskProfessionalSuiteStore;
class VeskStudioAudioEngine;
class WindowSafeSlider;

// The suite's Studio Engine tab, five sections top to bottom: the studio
// queue and its transport, the three plug-in slots, the mastering
// sample-rate conversion (applied to the engine or rendered from the
// current track), the direct PCM path, and the stage meters. It keeps no
// state beyond the typed target rate and the chosen phase; everything else
// is read from the engines, the store and the application state when they
// change. The meters follow the engine's published snapshot, which the
// engine refreshes only while this tab is on screen.
class StudioEngineTab : public QWidget {
    Q_OBJECT
public:
    StudioEngineTab(AppState& appState, PlayerEngine& player, VeskProfessionalSuiteStore& store,
        VeskStudioAudioEngine& studio, VeskDirectPCMPlayer& directPCM, FileChooser chooser, QWidget* parent = nullptr);
    ~StudioEngineTab() override;

    double srcTargetRate() const { return m_srcTargetRate; }
    VeskSRCPhase srcPhase() const { return m_srcPhase; }

    void loadStudioQueue();
    void applyMasteringSRC();
    void renderCurrentTrackSRC();
    void directPCMRequestChanged(bool requested);
    void loadCurrentTrackInDirectEngine();
    void toggleDirectPlayback();

    QCheckBox* gaplessToggle() const { return m_gapless; }
    QPushButton* loadQueueButton() const { return m_loadQueue; }
    QPushButton* transportButton() const { return m_transport; }
    QPushButton* stopButton() const { return m_stop; }
    QLabel* queuePositionLabel() const { return m_queuePosition; }
    WindowSafeSlider* positionSlider() const { return m_position; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* slotMenuButton(int slot) const { return m_slotMenus[size_t(slot)]; }
    QPushButton* openUIButton(int slot) const { return m_openUI[size_t(slot)]; }
    QPushButton* bypassButton(int slot) const { return m_bypass[size_t(slot)]; }
    QButtonGroup* qualityGroup() const { return m_quality; }
    QButtonGroup* phaseGroup() const { return m_phase; }
    QLineEdit* targetRateField() const { return m_targetRate; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* renderButton() const { return m_render; }
    QCheckBox* directRequestToggle() const { return m_directRequest; }
    QPushButton* directLoadButton() const { return m_directLoad; }
    QPushButton* directTransportButton() const { return m_directTransport; }
    QPushButton* directStopButton() const { return m_directStop; }
    WindowSafeSlider* directPositionSlider() const { return m_directPosition; }
    QLabel* directFormatLabel() const { return m_directFormat; }
    QLabel* directStatusLabel() const { return m_directStatus; }
    StageMeterRow* meterRow(int stage) const { return m_meters[size_t(stage)]; }
    const std::array<QLabel*, 5>& formatLine() const { return m_formatLine; }
    StudioPluginWindows& pluginWindows() { return *m_pluginWindows; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QList<QAbstractButton*> selectionButtons() const;
    void showSelections();
    QWidget* buildQueueSection();
    QWidget* buildSlotSection();
    QWidget* buildMasteringSection();
    QWidget* buildDirectSection();
    QWidget* buildMeterSection();
    void refreshQueue();
    void refreshTransport();
    void refreshSlots();
    void rebuildSlotMenus();
    // "None", then the installed plug-ins: what a slot's button offers.
    QList<ChoiceListPopup::Choice> slotChoices(int slot);
    void refreshRenderButtons();
    void refreshDirect();
    void refreshMeters();
    std::optional<QString> currentLocalPath() const;

    AppState& m_appState;
    PlayerEngine& m_player;
    VeskProfessionalSuiteStore& m_store;
    VeskStudioAudioEngine& m_studio;
    VeskDirectPCMPlayer& m_directPCM;
    FileChooser m_chooser;
    StudioPluginWindows* m_pluginWindows = nullptr;
    double m_srcTargetRate = 0;
    VeskSRCPhase m_srcPhase = VeskSRCPhase::linear;

    QCheckBox* m_gapless = nullptr;
    QPushButton* m_loadQueue = nullptr;
    QPushButton* m_transport = nullptr;
    QPushButton* m_stop = nullptr;
    QLabel* m_queuePosition = nullptr;
    WindowSafeSlider* m_position = nullptr;
    QLabel* m_status = nullptr;
    std::array<QPushButton*, 3> m_slotMenus{};
    // The slots' menus, given to their buttons while the plug-ins are few.
    std::array<QMenu*, 3> m_slotChoiceMenus{};
    std::array<QPushButton*, 3> m_openUI{};
    std::array<QPushButton*, 3> m_bypass{};
    QButtonGroup* m_quality = nullptr;
    QButtonGroup* m_phase = nullptr;
    QLineEdit* m_targetRate = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_render = nullptr;
    QCheckBox* m_directRequest = nullptr;
    QPushButton* m_directLoad = nullptr;
    QPushButton* m_directTransport = nullptr;
    QPushButton* m_directStop = nullptr;
    WindowSafeSlider* m_directPosition = nullptr;
    QLabel* m_directFormat = nullptr;
    QLabel* m_directStatus = nullptr;
    std::array<StageMeterRow*, 3> m_meters{};
    std::array<QLabel*, 5> m_formatLine{};
};

} // namespace vesk
