/*
 * Builds a header with a switch, a preset menu and a button, and below it a sideways-scrolling
 * strip with the preamp fader and one fader per band. Each control writes to the settings store,
 * and each of four store signals refreshes just the controls it concerns. A preset therefore does
 * not move the faders from here: they move when the store reports new gains. The constructor runs
 * all four refreshes once, since the signals cover later changes only.
 */
#include "ui/audio/EqualizerEditor.h"

#include "ui/audio/AudioReadouts.h"
#include "ui/audio/GainFader.h"
#include "ui/common/PanelDivider.h"

#include "playback/AdvancedAudioSettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>

namespace vesk {

namespace {
constexpr int kSectionSpacing = 12;
constexpr int kStripSpacing = 8;
constexpr int kStripSidePadding = 2;
} // namespace

EqualizerEditor::EqualizerEditor(AdvancedAudioSettingsStore& settings, QWidget* parent)
    : AudioSectionBox(QStringLiteral("31-Band Equalizer"), kSectionSpacing, parent)
    , m_settings(settings)
{
    auto* header = new QHBoxLayout;
    m_enabled = new QCheckBox(QStringLiteral("Enabled"), this);
    header->addWidget(m_enabled);
    header->addSpacing(12);
    m_preset = new QComboBox(this);
    // Each item carries its preset as an int; both the write to the store and the search in
    // showPreset go by that number, so the menu's order is free to change.
    for (VeskEqualizerPreset preset : allEqualizerPresets())
        m_preset->addItem(vesk::title(preset), QVariant::fromValue(int(preset)));
    header->addWidget(makeLabelledMenu(QStringLiteral("Preset"), m_preset, kPresetMenuWidth, false, this));
    header->addStretch(1);
    m_flat = new QPushButton(QStringLiteral("Flat"), this);
    header->addWidget(m_flat);
    content()->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps its own size instead of being squeezed into the viewport, which is what
    // makes it scroll.
    m_scroll->setWidgetResizable(false);
    m_strip = new QWidget;
    auto* strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(kStripSidePadding, 0, kStripSidePadding, 0);
    strip->setSpacing(kStripSpacing);
    m_preamp = new GainFader(QStringLiteral("Pre"), QStringLiteral("Preamp"), kPreampMinDB, kPreampMaxDB, m_strip);
    m_preamp->setToolTip(QStringLiteral("Equalizer preamp"));
    strip->addWidget(m_preamp, 0, Qt::AlignBottom);
    auto* divider = new PanelDivider(Qt::Vertical, m_strip);
    divider->setFixedHeight(kDividerHeight);
    strip->addWidget(divider, 0, Qt::AlignBottom);
    // Faders are appended in band order, so a fader's place in m_bands is the band index that
    // showBands and the store's setter use.
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        const double hz = kEqualizerBandCentresHz[band];
        auto* fader = new GainFader(equalizerBandLabel(hz), equalizerBandHelp(hz), kBandGainMinDB, kBandGainMaxDB, m_strip);
        fader->setToolTip(equalizerBandHelp(hz));
        strip->addWidget(fader, 0, Qt::AlignBottom);
        m_bands.append(fader);
        // The band is captured by value, because the loop variable is gone by the time a fader is
        // moved.
        connect(fader, &GainFader::valueEdited, this,
            [this, band](double value) { m_settings.setEqualizerBandGain(band, static_cast<float>(value)); });
    }
    // The strip must have its final size before it is handed over, as the scroll area will not
    // resize it and its height is read just below.
    m_strip->adjustSize();
    m_scroll->setWidget(m_strip);
    // Room for the strip plus the scroll bar, which is always shown; without the second term the
    // bar would cover the bottom of the strip, where the fader names are.
    m_scroll->setFixedHeight(m_strip->height() + m_scroll->horizontalScrollBar()->sizeHint().height());
    content()->addWidget(m_scroll);

    bindSettingBox(
        m_enabled, [this](bool on) { m_settings.setEqualizerEnabled(on); }, [this] { return m_settings.equalizerEnabled(); });
    connect(m_preset, &QComboBox::activated, this, [this](int index) {
        m_settings.setEqualizerPreset(VeskEqualizerPreset(m_preset->itemData(index).toInt()));
    });
    connect(m_flat, &QPushButton::clicked, this, [this] { m_settings.applyPreset(VeskEqualizerPreset::flat); });
    connect(m_preamp, &GainFader::valueEdited, this,
        [this](double value) { m_settings.setEqualizerPreampDB(static_cast<float>(value)); });

    connect(&settings, &AdvancedAudioSettingsStore::equalizerEnabledChanged, this, &EqualizerEditor::showEnabled);
    connect(&settings, &AdvancedAudioSettingsStore::equalizerPresetChanged, this, &EqualizerEditor::showPreset);
    connect(&settings, &AdvancedAudioSettingsStore::equalizerPreampDBChanged, this, &EqualizerEditor::showPreamp);
    connect(&settings, &AdvancedAudioSettingsStore::equalizerBandGainsDBChanged, this, &EqualizerEditor::showBands);
    showEnabled();
    showPreset();
    showPreamp();
    showBands();
}

void EqualizerEditor::showEnabled()
{
    const QSignalBlocker blocker(m_enabled);
    m_enabled->setChecked(m_settings.equalizerEnabled());
    // Only the strip is disabled, not the scroll area around it, so the bands can still be
    // scrolled into view while the equalizer is off.
    m_strip->setEnabled(m_settings.equalizerEnabled());
}

void EqualizerEditor::showPreset()
{
    const QSignalBlocker blocker(m_preset);
    // A preset that is not in the menu gives index -1, which shows no selection.
    m_preset->setCurrentIndex(m_preset->findData(int(m_settings.equalizerPreset())));
}

void EqualizerEditor::showPreamp()
{
    m_preamp->setModelValue(static_cast<double>(m_settings.equalizerPreampDB()));
}

void EqualizerEditor::showBands()
{
    // A band the array lacks rests at 0.
    const QList<float> gains = m_settings.equalizerBandGainsDB();
    // Loops over the faders, not the gains, so surplus gains are ignored: with 10 gains, bands 0
    // to 9 take them and the others go to 0.
    for (int band = 0; band < m_bands.size(); ++band)
        m_bands[band]->setModelValue(band < gains.size() ? static_cast<double>(gains[band]) : 0.0);
}

} // namespace vesk

#include "moc_EqualizerEditor.cpp"
