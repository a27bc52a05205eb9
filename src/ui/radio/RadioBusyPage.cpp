/*
 * Stacks a progress bar above a line of text, held in the middle by equal stretches.
 */
#include "ui/radio/RadioBusyPage.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kBarWidth = 180;
} // namespace

RadioBusyPage::RadioBusyPage(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* bar = new QProgressBar(this);
    // A range of 0 to 0 makes Qt show a moving busy bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(kBarWidth);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace vesk

#include "moc_RadioBusyPage.cpp"
