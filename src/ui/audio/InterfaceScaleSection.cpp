/*
 * Builds a slider row, a row of preset buttons and a caption for one setting, the interface scale.
 * Slider and buttons both call the same store setter, and the store's change signal runs
 * showScale, which updates the slider and the percentage. A click on a preset thus moves the
 * slider by way of the store, not directly.
 */
#include "ui/audio/InterfaceScaleSection.h"

#include "ui/audio/AudioReadouts.h"
#include "ui/common/WindowSafeSlider.h"

#include "playback/AdvancedAudioSettingsStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vesk {

namespace {
constexpr int kSectionSpacing = 10;
constexpr int kNameWidth = 90;
constexpr int kValueWidth = 54;
constexpr int kButtonSpacing = 8;
// These need to stay within the slider's range, 0.75 to 2.0, and on its 0.05 steps, or the slider
// could not show a preset exactly: 1.25 is ten steps above the minimum.
constexpr double kPresetScales[] = {0.75, 1.0, 1.25, 1.5, 2.0};
} // namespace

InterfaceScaleSection::InterfaceScaleSection(AdvancedAudioSettingsStore& settings, QWidget* parent)
    : AudioSectionBox(QStringLiteral("Interface Scale"), kSectionSpacing, parent)
    , m_settings(settings)
{
    auto* row = new QHBoxLayout;
    row->addWidget(makeFixedLabel(QStringLiteral("Player size"), kNameWidth, Qt::AlignLeft, this));
    m_slider = new WindowSafeSlider(this);
    m_slider->setValueRange(kMinimumScale, kMaximumScale);
    m_slider->setValueStep(kScaleStep);
    m_slider->setAccessibleName(QStringLiteral("Player size"));
    m_slider->setValueText(&scalePercentText);
    row->addWidget(m_slider, 1);
    m_text = makeFixedLabel(QString(), kValueWidth, Qt::AlignRight, this);
    row->addWidget(m_text);
    content()->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    // The buttons are appended in the order of the table, smallest scale first, which
    // presetButtons relies on. Each click handler captures its own copy of the scale.
    for (const double scale : kPresetScales) {
        auto* button = new QPushButton(scalePresetTitle(scale), this);
        buttons->addWidget(button);
        m_presets.append(button);
        // Through the ordinary setter, so the store handles it as a slider move.
        connect(button, &QPushButton::clicked, this, [this, scale] { m_settings.setInterfaceScale(scale); });
    }
    buttons->addStretch(1);
    content()->addLayout(buttons);
    content()->addWidget(makeSectionCaption(
        QStringLiteral("Scaling changes the complete main player layout while preserving its proportions. Utility "
                       "windows keep their normal size."),
        this));

    connect(m_slider, &WindowSafeSlider::valueEdited, this, [this](double scale) { m_settings.setInterfaceScale(scale); });
    connect(&settings, &AdvancedAudioSettingsStore::interfaceScaleChanged, this, &InterfaceScaleSection::showScale);
    // The text label was created empty and the signal only reports later changes, so the stored
    // scale is shown once here.
    showScale();
}

void InterfaceScaleSection::showScale()
{
    m_slider->setModelValue(m_settings.interfaceScale());
    m_text->setText(scalePercentText(m_settings.interfaceScale()));
}

} // namespace vesk

#include "moc_InterfaceScaleSection.cpp"
