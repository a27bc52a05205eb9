#pragma once

#include <QScrollArea>

namespace vesk {

class AdvancedAudioSettingsStore;
class AppState;
class AudioOutputSection;
class ChannelMixerPanel;
class CrossfeedPanel;
class DitherPanel;
class EqualizerEditor;
class InterfaceScaleSection;
class SignalPathSection;

// The content of the "Vesk Professional Audio" window: output, equalizer,
// crossfeed, dither, channel mixer, interface scale and the signal-path
// summary, top to bottom in a scrolled column. It keeps no settings of its
// own: every control shows the application state or the advanced-audio
// store and acts on it at once, while playback goes on; there is nothing to
// apply or cancel.
class AdvancedAudioSettingsView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 610;

    AdvancedAudioSettingsView(AppState& appState, AdvancedAudioSettingsStore& settings, QWidget* parent = nullptr);

    AudioOutputSection* outputSection() const { return m_output; }
    EqualizerEditor* equalizer() const { return m_equalizer; }
    CrossfeedPanel* crossfeed() const { return m_crossfeed; }
    DitherPanel* dither() const { return m_dither; }
    ChannelMixerPanel* mixer() const { return m_mixer; }
    InterfaceScaleSection* interfaceScale() const { return m_scale; }
    SignalPathSection* signalPath() const { return m_signalPath; }

private:
    AudioOutputSection* m_output = nullptr;
    EqualizerEditor* m_equalizer = nullptr;
    CrossfeedPanel* m_crossfeed = nullptr;
    DitherPanel* m_dither = nullptr;
    ChannelMixerPanel* m_mixer = nullptr;
    InterfaceScaleSection* m_scale = nullptr;
    SignalPathSection* m_signalPath = nullptr;
};

} // namespace vesk
