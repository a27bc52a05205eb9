#pragma once

#include "ui/audio/AudioSectionBox.h"

#include <QList>

class QLabel;
class QPushButton;

namespace vesk {

class AdvancedAudioSettingsStore;
class WindowSafeSlider;

// The "Interface Scale" section: the main player's size, as a slider in
// 5 % steps and as five preset buttons.
class InterfaceScaleSection : public AudioSectionBox {
    Q_OBJECT
public:
    static constexpr double kMinimumScale = 0.75;
    static constexpr double kMaximumScale = 2.0;
    static constexpr double kScaleStep = 0.05;

    explicit InterfaceScaleSection(AdvancedAudioSettingsStore& settings, QWidget* parent = nullptr);

    WindowSafeSlider* scaleSlider() const { return m_slider; }
    QLabel* scaleText() const { return m_text; }
    // 75 %, 100 %, 125 %, 150 %, 200 %.
    const QList<QPushButton*>& presetButtons() const { return m_presets; }

private:
    void showScale();

    AdvancedAudioSettingsStore& m_settings;
    WindowSafeSlider* m_slider = nullptr;
    QLabel* m_text = nullptr;
    QList<QPushButton*> m_presets;
};

} // namespace vesk
