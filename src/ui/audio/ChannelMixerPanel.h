#pragma once

#include "ui/audio/AudioSectionBox.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vesk {

class AdvancedAudioSettingsStore;
class WindowSafeSlider;

// The "8-Channel Mixer and Routing" section: the switch, three buttons
// that replace the whole routing at once (usable while the mixer is off,
// and never switching it on), and a table of the eight outputs with their
// input, trim, mute, solo and polarity, disabled while the mixer is off.
class ChannelMixerPanel : public AudioSectionBox {
    Q_OBJECT
public:
    static constexpr int kTrimSliderWidth = 190;
    static constexpr double kTrimStepDB = 0.5;

    // The controls of one output channel's row.
    struct ChannelRow {
        QLabel* label = nullptr;
        QComboBox* input = nullptr;
        WindowSafeSlider* trim = nullptr;
        QLabel* trimText = nullptr;
        QCheckBox* mute = nullptr;
        QCheckBox* solo = nullptr;
        QCheckBox* polarity = nullptr;
    };

    explicit ChannelMixerPanel(AdvancedAudioSettingsStore& settings, QWidget* parent = nullptr);

    QCheckBox* enabledToggle() const { return m_enabled; }
    QPushButton* identityButton() const { return m_identity; }
    QPushButton* swapButton() const { return m_swap; }
    QPushButton* frontStereoButton() const { return m_frontStereo; }
    QWidget* table() const { return m_table; }
    // Outputs 0 ... 7.
    const QList<ChannelRow>& rows() const { return m_rows; }

    // The labels of the eight outputs (and of every Input menu's items).
    static const QStringList& channelLabels();

private:
    void buildTable();
    void showEnabled();
    void showInputs();
    void showTrims();
    void showFlags();

    AdvancedAudioSettingsStore& m_settings;
    QCheckBox* m_enabled = nullptr;
    QPushButton* m_identity = nullptr;
    QPushButton* m_swap = nullptr;
    QPushButton* m_frontStereo = nullptr;
    QWidget* m_table = nullptr;
    QList<ChannelRow> m_rows;
};

} // namespace vesk
