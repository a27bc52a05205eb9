#pragma once

#include "ui/audio/AudioSectionBox.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QPushButton;
class QScrollArea;

namespace vesk {

class AdvancedAudioSettingsStore;
class GainFader;

// The "31-Band Equalizer" section: the on/off switch, the preset menu, a
// one-click return to a flat curve, and a strip of faders for the preamp
// and the 31 bands, scrolled sideways. The strip is disabled while the
// equalizer is off; the header never is. Holds no state: every control
// shows the store and writes to it.
class EqualizerEditor : public AudioSectionBox {
    Q_OBJECT
public:
    static constexpr int kPresetMenuWidth = 250;
    static constexpr int kDividerHeight = 170;

    explicit EqualizerEditor(AdvancedAudioSettingsStore& settings, QWidget* parent = nullptr);

    QCheckBox* enabledToggle() const { return m_enabled; }
    QComboBox* presetMenu() const { return m_preset; }
    QPushButton* flatButton() const { return m_flat; }
    QWidget* faderStrip() const { return m_strip; }
    GainFader* preampFader() const { return m_preamp; }
    // Band 0 ... 30, in the order of the band grid.
    const QList<GainFader*>& bandFaders() const { return m_bands; }

private:
    void showEnabled();
    void showPreset();
    void showPreamp();
    void showBands();

    AdvancedAudioSettingsStore& m_settings;
    QCheckBox* m_enabled = nullptr;
    QComboBox* m_preset = nullptr;
    QPushButton* m_flat = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_strip = nullptr;
    GainFader* m_preamp = nullptr;
    QList<GainFader*> m_bands;
};

} // namespace vesk
