#pragma once

#include "ui/audio/AudioSectionBox.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace vesk {

class AdvancedAudioSettingsStore;
class WindowSafeSlider;

// The "Dither and Noise Shaping" section: the switch, then the target depth
// and the noise-shaping amount, which are disabled while dither is off.
class DitherPanel : public AudioSectionBox {
    Q_OBJECT
public:
    static constexpr int kTargetMenuWidth = 180;

    explicit DitherPanel(AdvancedAudioSettingsStore& settings, QWidget* parent = nullptr);

    QCheckBox* enabledToggle() const { return m_enabled; }
    QWidget* settingsRow() const { return m_row; }
    QComboBox* targetMenu() const { return m_target; }
    WindowSafeSlider* shapingSlider() const { return m_shaping; }
    QLabel* shapingText() const { return m_shapingText; }
    QLabel* caption() const { return m_caption; }

private:
    void showSettings();

    AdvancedAudioSettingsStore& m_settings;
    QCheckBox* m_enabled = nullptr;
    QWidget* m_row = nullptr;
    QComboBox* m_target = nullptr;
    WindowSafeSlider* m_shaping = nullptr;
    QLabel* m_shapingText = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace vesk
