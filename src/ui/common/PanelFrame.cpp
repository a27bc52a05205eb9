/*
 * Fills a widget with the panel background and then draws the border over it, taking the colours
 * from the palette at each paint so that they follow a palette change.
 */
#include "ui/common/PanelFrame.h"

#include "ui/common/PanelColors.h"

#include <QPainter>

namespace vesk {

PanelFrame::PanelFrame(QWidget* parent)
    : QWidget(parent)
{
}

void PanelFrame::paintEvent(QPaintEvent*)
{
    const PanelColors colors = PanelColors::fromPalette(palette());
    QPainter painter(this);
    painter.fillRect(rect(), colors.panelBackground);
    drawInsetBorder(painter, rect(), colors.panelBorder);
}

} // namespace vesk

#include "moc_PanelFrame.cpp"
