/*
 * Stacks a value label, a vertical slider and a name label in a narrow fixed-width column. A move
 * of the slider is only passed on as valueEdited; the number on top changes when the owner answers
 * with setModelValue.
 */
#include "ui/audio/GainFader.h"

#include "ui/audio/AudioReadouts.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/WindowSafeSlider.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kSpacing = 5;
} // namespace

GainFader::GainFader(const QString& label, const QString& spokenName, double minimum, double maximum, QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(kWidth);
    const QFont font = shellFont(ShellTextStyle::caption2, QApplication::font());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    m_value = new QLabel(signedDecibels(0), this);
    m_value->setFont(font);
    m_value->setFixedWidth(kValueWidth);
    m_value->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_value, 0, Qt::AlignHCenter);

    m_slider = new WindowSafeSlider(Qt::Vertical, this);
    // The range is set before the first value, so that 0 is placed on the fader's own scale.
    m_slider->setValueRange(minimum, maximum);
    m_slider->setFixedSize(kTrackThickness, kTrackLength);
    m_slider->setModelValue(0);
    m_slider->setAccessibleName(spokenName);
    m_slider->setValueText(&decibelsText);
    layout->addWidget(m_slider, 0, Qt::AlignHCenter);

    m_name = new QLabel(label, this);
    m_name->setFont(font);
    m_name->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_name, 0, Qt::AlignHCenter);

    // Signal to signal: the value label is deliberately left out, so an owner that never calls
    // setModelValue would keep showing the old number.
    connect(m_slider, &WindowSafeSlider::valueEdited, this, &GainFader::valueEdited);
}

void GainFader::setModelValue(double value)
{
    m_slider->setModelValue(value);
    m_value->setText(signedDecibels(value));
}

} // namespace vesk

#include "moc_GainFader.cpp"
