#pragma once

#include "ui/audio/AudioSectionBox.h"

class QCheckBox;
class QLabel;

namespace vesk {

class AdvancedAudioSettingsStore;
class WindowSafeSlider;

// The "Headphone Crossfeed" section: the switch, the amount and the
// low-pass corner. The two sliders stay usable while crossfeed is off, so
// the user can set it up before switching it on.
class CrossfeedPanel : public AudioSectionBox {
    Q_OBJECT
public:
    explicit CrossfeedPanel(AdvancedAudioSettingsStore& settings, QWidget* parent = nullptr);

    QCheckBox* enabledToggle() const { return m_enabled; }
    WindowSafeSlider* amountSlider() const { return m_amount; }
    QLabel* amountText() const { return m_amountText; }
    WindowSafeSlider* cutoffSlider() const { return m_cutoff; }
    QLabel* cutoffText() const { return m_cutoffText; }

private:
    void showSettings();

    AdvancedAudioSettingsStore& m_settings;
    QCheckBox* m_enabled = nullptr;
    WindowSafeSlider* m_amount = nullptr;
    QLabel* m_amountText = nullptr;
    WindowSafeSlider* m_cutoff = nullptr;
    QLabel* m_cutoffText = nullptr;
};

} // namespace vesk
