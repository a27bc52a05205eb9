/*
 * Stacks the seven sections of the audio window in one column inside the scroll area, with a
 * divider between neighbours. Each section is handed the settings store, and the output and
 * signal-path sections the application state too; they connect themselves, so nothing is passed
 * between them here. The column owns the sections and the scroll area owns the column.
 */
#include "ui/audio/AdvancedAudioSettingsView.h"

#include "ui/audio/AudioOutputSection.h"
#include "ui/audio/ChannelMixerPanel.h"
#include "ui/audio/CrossfeedPanel.h"
#include "ui/audio/DitherPanel.h"
#include "ui/audio/EqualizerEditor.h"
#include "ui/audio/InterfaceScaleSection.h"
#include "ui/audio/SignalPathSection.h"
#include "ui/common/PanelDivider.h"

#include "state/appstate/AppState.h"

#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kPadding = 20;
constexpr int kSectionSpacing = 18;
} // namespace

AdvancedAudioSettingsView::AdvancedAudioSettingsView(
    AppState& appState, AdvancedAudioSettingsStore& settings, QWidget* parent)
    : QScrollArea(parent)
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The column follows the viewport's width, so it needs no sideways scrolling; the permanent
    // vertical bar keeps that width from changing with the content's height.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSectionSpacing);
    m_output = new AudioOutputSection(appState, settings, column);
    m_equalizer = new EqualizerEditor(settings, column);
    m_crossfeed = new CrossfeedPanel(settings, column);
    m_dither = new DitherPanel(settings, column);
    m_mixer = new ChannelMixerPanel(settings, column);
    m_scale = new InterfaceScaleSection(settings, column);
    m_signalPath = new SignalPathSection(appState, settings, column);
    const QList<QWidget*> sections{m_output, m_equalizer, m_crossfeed, m_dither, m_mixer, m_scale, m_signalPath};
    for (QWidget* section : sections) {
        if (section != sections.front())
            layout->addWidget(new PanelDivider(Qt::Horizontal, column));
        layout->addWidget(section);
    }
    // Takes up spare height, so the sections stay at the top in a tall window.
    layout->addStretch(1);
    setWidget(column);
}

} // namespace vesk

#include "moc_AdvancedAudioSettingsView.cpp"
