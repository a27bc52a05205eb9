/*
 * Paints a one-pixel line down the middle of a nine-pixel-wide widget, at x = 4, in faded text
 * colour.
 */
#include "ui/PanelDivider.h"

#include "ui/PanelColors.h"

#include <QPainter>

namespace vesk {

PanelDivider::PanelDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(9);
}

void PanelDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(width() / 2, 0, 1, height()), withOpacity(palette().color(QPalette::WindowText), 0.2));
}

} // namespace vesk
