/*
 * Places a slider between two speaker glyphs and keeps it in step with the state in both
 * directions. A user's edit goes to the state as a float, and the state's change signal makes the
 * slider read the volume back from there.
 */
#include "ui/main/VolumeControl.h"

#include "ui/main/SpeakerGlyph.h"
#include "ui/common/WindowSafeSlider.h"

#include "state/appstate/AppState.h"

#include <QHBoxLayout>

namespace vesk {

VolumeControl::VolumeControl(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setToolTip(QStringLiteral("Player Volume"));
    auto* quiet = new SpeakerGlyph(0, this);
    quiet->setFixedWidth(18);
    auto* loud = new SpeakerGlyph(3, this);
    loud->setFixedWidth(22);
    m_slider = new WindowSafeSlider(this);
    m_slider->setAccessibleName(QStringLiteral("Player Volume"));
    m_slider->setValueRange(0.0, 1.0);
    m_slider->setContinuous(true);
    m_slider->setFixedHeight(18);
    // Set before the connections below exist, so showing the starting volume is not written back
    // to the state as an edit.
    m_slider->setModelValue(double(state.volume()));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(quiet);
    row->addWidget(m_slider);
    row->addWidget(loud);

    connect(m_slider, &WindowSafeSlider::valueEdited, this,
        [this](double value) { m_state.setVolume(float(value)); });
    connect(&state, &AppState::volumeChanged, this,
        [this] { m_slider->setModelValue(double(m_state.volume())); });
    // Comes last because it uses both the row layout and the slider.
    setCompact(false);
}

void VolumeControl::setCompact(bool compact)
{
    // The cast relies on the constructor having installed a QHBoxLayout. Compact, the row is 18 +
    // 7 + 88 + 7 + 22 = 142 pixels wide; otherwise it is 18 + 10 + 150 + 10 + 22 = 210.
    static_cast<QHBoxLayout*>(layout())->setSpacing(compact ? 7 : 10);
    m_slider->setFixedWidth(compact ? 88 : 150);
}

} // namespace vesk

#include "moc_VolumeControl.cpp"
