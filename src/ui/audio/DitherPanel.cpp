/*
 * Builds a section with a check box, a row holding a depth menu and a slider, and a caption, all
 * bound to the settings store. Edits go to the store's setters, and its change signals call
 * showSettings, which refills the controls and enables or disables the row. Nothing is cached in
 * the panel, so the store decides what is shown.
 */
#include "ui/audio/DitherPanel.h"

#include "ui/audio/AudioReadouts.h"
#include "ui/common/WindowSafeSlider.h"

#include "playback/AdvancedAudioSettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace vesk {

namespace {
constexpr int kSectionSpacing = 10;
constexpr int kShapingTextWidth = 48;
} // namespace

DitherPanel::DitherPanel(AdvancedAudioSettingsStore& settings, QWidget* parent)
    : AudioSectionBox(QStringLiteral("Dither and Noise Shaping"), kSectionSpacing, parent)
    , m_settings(settings)
{
    m_enabled = new QCheckBox(QStringLiteral("Quantize and apply TPDF dither"), this);
    content()->addWidget(m_enabled);

    // The menu, the slider and their labels share this one parent, so a single setEnabled call on
    // it covers them all; the check box and the caption stay outside.
    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    m_target = new QComboBox;
    // The depth travels as item data, not as the menu's text or index, and is stored as qint64,
    // the same type showSettings searches for.
    m_target->addItem(QStringLiteral("16-bit"), QVariant::fromValue<qint64>(16));
    m_target->addItem(QStringLiteral("24-bit"), QVariant::fromValue<qint64>(24));
    row->addWidget(makeLabelledMenu(QStringLiteral("Target"), m_target, kTargetMenuWidth, false, m_row));
    row->addWidget(new QLabel(QStringLiteral("Noise shaping"), m_row));
    m_shaping = new WindowSafeSlider(m_row);
    m_shaping->setValueRange(0.0, kNoiseShapingMax);
    m_shaping->setAccessibleName(QStringLiteral("Noise shaping"));
    m_shaping->setValueText([](double shaping) { return percentText(static_cast<float>(shaping)); });
    row->addWidget(m_shaping, 1);
    m_shapingText = makeFixedLabel(QString(), kShapingTextWidth, Qt::AlignRight, m_row);
    row->addWidget(m_shapingText);
    content()->addWidget(m_row);

    m_caption = makeSectionCaption(
        QStringLiteral("Dither is applied only when explicitly enabled. It performs real target-depth quantization "
                       "in the PCM processing tap; leaving it off preserves the precision of the decoded PCM."),
        this);
    content()->addWidget(m_caption);

    bindSettingBox(
        m_enabled, [this](bool on) { m_settings.setDitherEnabled(on); }, [this] { return m_settings.ditherEnabled(); });
    // activated comes only from a choice by the user, so setting the index in code does not reach
    // the store through it.
    connect(m_target, &QComboBox::activated, this,
        [this](int index) { m_settings.setDitherTargetBitDepth(m_target->itemData(index).toLongLong()); });
    connect(m_shaping, &WindowSafeSlider::valueEdited, this,
        [this](double value) { m_settings.setNoiseShaping(static_cast<float>(value)); });
    for (auto signal : {&AdvancedAudioSettingsStore::ditherEnabledChanged,
             &AdvancedAudioSettingsStore::ditherTargetBitDepthChanged, &AdvancedAudioSettingsStore::noiseShapingChanged})
        connect(&settings, signal, this, &DitherPanel::showSettings);
    showSettings();
}

void DitherPanel::showSettings()
{
    {
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(m_settings.ditherEnabled());
    }
    m_row->setEnabled(m_settings.ditherEnabled());
    {
        const QSignalBlocker blocker(m_target);
        // Looks the depth up by its data: 24 gives index 1. A depth the menu does not offer gives
        // -1, which leaves the menu with nothing selected.
        m_target->setCurrentIndex(m_target->findData(QVariant::fromValue<qint64>(m_settings.ditherTargetBitDepth())));
    }
    m_shaping->setModelValue(static_cast<double>(m_settings.noiseShaping()));
    m_shapingText->setText(percentText(m_settings.noiseShaping()));
}

} // namespace vesk

#include "moc_DitherPanel.cpp"
