/*
 * Builds a section with a check box and two slider rows, and keeps them in step with the settings
 * store. The controls write through the store's setters, and the store's change signals lead back
 * to showSettings, which refills every control from the store. The panel therefore keeps no copy
 * of a value, and a change made elsewhere arrives here by the same path as one made by hand.
 */
#include "ui/audio/CrossfeedPanel.h"

#include "ui/audio/AudioReadouts.h"
#include "ui/common/WindowSafeSlider.h"

#include "playback/AdvancedAudioSettingsStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace vesk {

namespace {
constexpr int kSectionSpacing = 10;
constexpr int kNameWidth = 90;
constexpr int kAmountTextWidth = 48;
constexpr int kCutoffTextWidth = 74;
} // namespace

CrossfeedPanel::CrossfeedPanel(AdvancedAudioSettingsStore& settings, QWidget* parent)
    : AudioSectionBox(QStringLiteral("Headphone Crossfeed"), kSectionSpacing, parent)
    , m_settings(settings)
{
    m_enabled = new QCheckBox(QStringLiteral("Enable frequency-dependent crossfeed"), this);
    content()->addWidget(m_enabled);

    // Stretch goes to the slider alone, so it takes the width that the name and the value leave.
    const auto addRow = [this](const QString& name, WindowSafeSlider* slider, QLabel* value) {
        auto* row = new QHBoxLayout;
        row->addWidget(makeFixedLabel(name, kNameWidth, Qt::AlignLeft, this));
        slider->setAccessibleName(name);
        row->addWidget(slider, 1);
        row->addWidget(value);
        content()->addLayout(row);
    };
    m_amount = new WindowSafeSlider(this);
    m_amount->setValueRange(0.0, 1.0);
    m_amount->setValueText([](double amount) { return percentText(static_cast<float>(amount)); });
    m_amountText = makeFixedLabel(QString(), kAmountTextWidth, Qt::AlignRight, this);
    addRow(QStringLiteral("Amount"), m_amount, m_amountText);
    m_cutoff = new WindowSafeSlider(this);
    m_cutoff->setValueRange(kCrossfeedCutoffMinHz, kCrossfeedCutoffMaxHz);
    m_cutoff->setValueText([](double hertz) { return hertzText(static_cast<float>(hertz)); });
    m_cutoffText = makeFixedLabel(QString(), kCutoffTextWidth, Qt::AlignRight, this);
    addRow(QStringLiteral("Low-pass"), m_cutoff, m_cutoffText);

    bindSettingBox(
        m_enabled, [this](bool on) { m_settings.setCrossfeedEnabled(on); }, [this] { return m_settings.crossfeedEnabled(); });
    // The text beside the slider is not touched here; it follows once the store reports the
    // change.
    connect(m_amount, &WindowSafeSlider::valueEdited, this,
        [this](double value) { m_settings.setCrossfeedAmount(static_cast<float>(value)); });
    connect(m_cutoff, &WindowSafeSlider::valueEdited, this,
        [this](double value) { m_settings.setCrossfeedCutoffHz(static_cast<float>(value)); });
    // The braced list needs one common type, so only signals with the same parameters can join
    // this loop.
    for (auto signal : {&AdvancedAudioSettingsStore::crossfeedEnabledChanged,
             &AdvancedAudioSettingsStore::crossfeedAmountChanged, &AdvancedAudioSettingsStore::crossfeedCutoffHzChanged})
        connect(&settings, signal, this, &CrossfeedPanel::showSettings);
    // The connections report later changes only, and both value labels are still empty, so the
    // first fill is made directly.
    showSettings();
}

void CrossfeedPanel::showSettings()
{
    {
        // setChecked emits toggled when the state changes, which must not pass for an edit; the
        // inner scope ends the blocking right after.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(m_settings.crossfeedEnabled());
    }
    m_amount->setModelValue(static_cast<double>(m_settings.crossfeedAmount()));
    m_amountText->setText(percentText(m_settings.crossfeedAmount()));
    m_cutoff->setModelValue(static_cast<double>(m_settings.crossfeedCutoffHz()));
    m_cutoffText->setText(hertzText(m_settings.crossfeedCutoffHz()));
}

} // namespace vesk

#include "moc_CrossfeedPanel.cpp"
