/*
 * Shows the output devices and the output policy, and passes the user's choices on to the
 * application state and the settings store. Data runs in a circle: a control calls a setter, the
 * owner of the value signals a change, and a show method reads the value back into the control.
 * The show methods form a chain, from the device list to the selection to the policy, because each
 * step depends on the one before. They block the controls' signals while writing, so a refresh is
 * not taken for a user's choice.
 */
#include "ui/audio/AudioOutputSection.h"

#include "ui/common/PlayerSymbols.h"

#include "playback/AdvancedAudioSettingsStore.h"
#include "state/appstate/AppState.h"
#include "state/queue/QueuePreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace vesk {

namespace {
constexpr int kSectionSpacing = 12;
constexpr int kRowSpacing = 10;
constexpr int kRefreshSymbolSize = 14;
} // namespace

AudioOutputSection::AudioOutputSection(AppState& state, AdvancedAudioSettingsStore& settings, QWidget* parent)
    : AudioSectionBox(QStringLiteral("Audio Output"), kSectionSpacing, parent)
    , m_state(state)
    , m_settings(settings)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(kRowSpacing);
    m_device = new QComboBox;
    // The pair takes the row's spare width up to the maximum and may shrink below it.
    row->addWidget(makeLabelledMenu(QStringLiteral("Device"), m_device, kDeviceMenuMaxWidth, true, this), 1);
    m_refresh = new QToolButton(this);
    m_refresh->setToolTip(QStringLiteral("Refresh audio devices"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh audio devices"));
    m_refresh->setIconSize(QSize(kRefreshSymbolSize, kRefreshSymbolSize));
    showRefreshSymbol();
    row->addWidget(m_refresh);
    row->addStretch(0);
    content()->addLayout(row);

    m_sampleRate = new QCheckBox(QStringLiteral("Match output sample rate to the current local track"), this);
    content()->addWidget(m_sampleRate);
    m_exclusive = new QCheckBox(QStringLiteral("Exclusive mode for the selected device"), this);
    content()->addWidget(m_exclusive);
    content()->addWidget(makeSectionCaption(
        QStringLiteral("Exclusive mode is only attempted for an explicitly selected ALSA device. Vesk releases the "
                       "lock when playback is cleared, the device changes, or the option is disabled."),
        this));

    // activated() comes from a user's choice and not from setCurrentIndex(), so showing the
    // selection never selects a device again. The item's data, not its text, identifies the
    // device.
    connect(m_device, &QComboBox::activated, this,
        [this](int index) { m_state.selectAudioOutput(m_device->itemData(index).toString()); });
    connect(m_refresh, &QToolButton::clicked, this,
        [this] { m_state.refreshAudioOutputs(0, AppState::kOutputRefreshAttempts); });
    bindSettingBox(
        m_sampleRate, [this](bool on) { m_settings.setSampleRateMatchingEnabled(on); },
        [this] { return m_settings.sampleRateMatchingEnabled(); });
    bindSettingBox(
        m_exclusive, [this](bool on) { m_settings.setExclusiveModeEnabled(on); },
        [this] { return m_settings.exclusiveModeEnabled(); });

    // The system output's name is part of the first item's text, so a change of it rebuilds the
    // menu just as a new device list does.
    connect(&state, &AppState::audioOutputDevicesChanged, this, &AudioOutputSection::showDevices);
    connect(&state, &AppState::currentSystemOutputNameChanged, this, &AudioOutputSection::showDevices);
    connect(&state, &AppState::selectedAudioOutputUIDChanged, this, &AudioOutputSection::showSelection);
    connect(&state, &AppState::isRefreshingAudioOutputsChanged, this, &AudioOutputSection::showRefreshing);
    connect(&settings, &AdvancedAudioSettingsStore::sampleRateMatchingEnabledChanged, this,
        &AudioOutputSection::showPolicy);
    connect(&settings, &AdvancedAudioSettingsStore::exclusiveModeEnabledChanged, this, &AudioOutputSection::showPolicy);
    // The signals report later changes only; the present state has to be read once here.
    showDevices();
    showRefreshing();
    showPolicy();
}

// Rebuilds the menu with the system default first and the listed devices after it. Clearing loses
// the current item, so the selection is always restored afterwards.
void AudioOutputSection::showDevices()
{
    {
        // Clearing and refilling move the current index by themselves, since the first item added
        // to an empty menu becomes current.
        const QSignalBlocker blocker(m_device);
        m_device->clear();
        m_device->addItem(QStringLiteral("System Default \u2014 ") + m_state.currentSystemOutputName(),
            QueuePreferences::kSystemDefaultOutput);
        for (const AudioOutputDevice& device : m_state.audioOutputDevices()) {
            m_device->addItem(device.isDefault ? device.name + QStringLiteral(" \u2014 Current") : device.name,
                device.uid);
        }
    }
    showSelection();
}

void AudioOutputSection::showSelection()
{
    {
        const QSignalBlocker blocker(m_device);
        // No item when the chosen device is not listed.
        m_device->setCurrentIndex(m_device->findData(m_state.selectedAudioOutputUID()));
    }
    // Whether exclusive mode can be switched depends on the selected device, so the policy follows
    // every change of selection.
    showPolicy();
}

void AudioOutputSection::showRefreshing()
{
    // Keeps a second refresh from being clicked while one is running.
    m_refresh->setEnabled(!m_state.isRefreshingAudioOutputs());
}

void AudioOutputSection::showPolicy()
{
    // Without the blockers setChecked() would emit toggled(), and bindSettingBox() would write the
    // value back to the store.
    const QSignalBlocker sampleRateBlocker(m_sampleRate);
    const QSignalBlocker exclusiveBlocker(m_exclusive);
    m_sampleRate->setChecked(m_settings.sampleRateMatchingEnabled());
    m_exclusive->setChecked(m_settings.exclusiveModeEnabled());
    // For the system default the box is greyed but keeps its tick, so the stored setting stays
    // visible.
    m_exclusive->setEnabled(m_state.selectedAudioOutputUID() != QueuePreferences::kSystemDefaultOutput);
}

void AudioOutputSection::changeEvent(QEvent* event)
{
    // The icon is drawn in colours taken from the palette and does not follow a theme change by
    // itself.
    if (event->type() == QEvent::PaletteChange)
        showRefreshSymbol();
    AudioSectionBox::changeEvent(event);
}

void AudioOutputSection::showRefreshSymbol()
{
    m_refresh->setIcon(playerSymbolIcon(PlayerSymbol::arrowClockwise, palette().color(QPalette::ButtonText),
        palette().color(QPalette::Disabled, QPalette::ButtonText)));
}

} // namespace vesk

#include "moc_AudioOutputSection.cpp"
