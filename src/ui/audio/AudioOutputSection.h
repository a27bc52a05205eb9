#pragma once

#include "ui/audio/AudioSectionBox.h"

class QCheckBox;
class QComboBox;
class QToolButton;

namespace vesk {

class AdvancedAudioSettingsStore;
class AppState;

// The "Audio Output" section: the output device (the system default or one
// of the listed devices), a refresh of the list, and the output policy
// (sample-rate matching, exclusive access). Exclusive access is offered
// only for an explicitly chosen device. A chosen device that is not listed
// leaves the menu without a current item; the section never corrects the
// choice.
class AudioOutputSection : public AudioSectionBox {
    Q_OBJECT
public:
    static constexpr int kDeviceMenuMaxWidth = 480;

    AudioOutputSection(AppState& state, AdvancedAudioSettingsStore& settings, QWidget* parent = nullptr);

    QComboBox* deviceMenu() const { return m_device; }
    QToolButton* refreshButton() const { return m_refresh; }
    QCheckBox* sampleRateToggle() const { return m_sampleRate; }
    QCheckBox* exclusiveToggle() const { return m_exclusive; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showDevices();
    void showSelection();
    void showRefreshing();
    void showPolicy();
    void showRefreshSymbol();

    AppState& m_state;
    AdvancedAudioSettingsStore& m_settings;
    QComboBox* m_device = nullptr;
    QToolButton* m_refresh = nullptr;
    QCheckBox* m_sampleRate = nullptr;
    QCheckBox* m_exclusive = nullptr;
};

} // namespace vesk
