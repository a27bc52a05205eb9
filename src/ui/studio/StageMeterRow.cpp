/*
 * Shows the levels of a left and a right channel as bars with text, and colours each text by
 * whether its channel clips. setLevels() stores the clipping flags and then recolours, and a
 * palette change recolours from the same flags, so a new theme needs no new levels. Recolouring
 * uses both labels, so the constructor does it only after creating them.
 */
#include "ui/studio/StageMeterRow.h"

#include "ui/common/PanelColors.h"
#include "ui/common/SecondaryText.h"
#include "ui/studio/StudioEngineText.h"
#include "ui/suite/SuiteStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// The alert red, moved away from the window colour until the small level
// text reads at 4.5:1 on it.
QColor legibleRed(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const bool darkWindow = isDarkWindow(palette);
    QColor red = suiteToneColor(SuiteTone::red, palette);
    // Each step scales the brightness by 1.06, so twelve steps roughly double or halve it. The
    // limit ends the loop even where 4.5 is out of reach, and the last red tried is then used.
    for (int step = 0; step < 12 && contrastRatio(red, window) < 4.5; ++step)
        red = darkWindow ? red.lighter(106) : red.darker(106);
    return red;
}

} // namespace

StageMeterRow::StageMeterRow(const QString& stage, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLabel* name = makeSuiteText(stage, ShellTextStyle::body, this);
    // The fixed width lines up the bars of rows stacked above each other.
    name->setFixedWidth(kLabelWidth);
    row->addWidget(name);
    for (int channel = 0; channel < 2; ++channel) {
        row->addWidget(makeSuiteText(channel == 0 ? QStringLiteral("L") : QStringLiteral("R"),
            ShellTextStyle::caption, this));
        auto* bar = new QProgressBar(this);
        bar->setRange(0, kBarSteps);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setMinimumWidth(60);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(bar, 1);
        QLabel* text = makeSuiteText(StudioEngineText::meterLevelText(0, 0), ShellTextStyle::caption2, this);
        // Fixed as well, so that a longer level text does not squeeze the bars.
        text->setFixedWidth(kLevelTextWidth);
        text->setAlignment(Qt::AlignCenter);
        row->addWidget(text);
        m_bars[channel] = bar;
        m_texts[channel] = text;
    }
    paintTexts();
}

void StageMeterRow::setLevels(const tap::StageLevel& left, const tap::StageLevel& right)
{
    const tap::StageLevel* levels[2] = {&left, &right};
    for (int channel = 0; channel < 2; ++channel) {
        const tap::StageLevel& level = *levels[channel];
        // Only the bar is clamped; the text below gets the measured values. A peak of 0.5 sets 500
        // of 1000 steps, 1.2 fills the bar at 1000, and a negative or NaN peak fails the
        // comparison and gives 0.
        const float peak = level.peak > 0 ? std::min(level.peak, 1.0f) : 0.0f;
        m_bars[channel]->setValue(int(std::lround(double(peak) * kBarSteps)));
        m_texts[channel]->setText(StudioEngineText::meterLevelText(level.peak, level.truePeak));
        m_clipping[channel] = level.clipping;
    }
    paintTexts();
}

void StageMeterRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintTexts();
}

void StageMeterRow::paintTexts()
{
    for (int channel = 0; channel < 2; ++channel) {
        QLabel* text = m_texts[channel];
        const QColor colour = m_clipping[channel] ? legibleRed(palette()) : suiteToneColor(SuiteTone::secondary, palette());
        text->setProperty("suiteTone", int(m_clipping[channel] ? SuiteTone::red : SuiteTone::secondary));
        QPalette own = text->palette();
        // The disabled group keeps its own colour, so a disabled row still looks disabled.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            own.setColor(group, QPalette::WindowText, colour);
        text->setPalette(own);
    }
}

} // namespace vesk

#include "moc_StageMeterRow.cpp"
