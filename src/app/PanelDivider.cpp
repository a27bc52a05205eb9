/*
 * Fills its one-pixel row from the widget's current palette at paint time, so no stored colour can
 * go stale when the palette changes.
 */
#include "app/PanelDivider.h"

#include "app/ShellPalette.h"

#include <QPainter>

namespace vesk {

namespace {
constexpr double kDividerOpacity = 0.12;
} // namespace

PanelDivider::PanelDivider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), primaryColor(kDividerOpacity, palette()));
}

} // namespace vesk
