/*
 * Paints a one-pixel line in the primary colour at low opacity. The constructor's orientation
 * fixes the widget's thickness once, and paintEvent reads the same stored value to choose the
 * line's place and opacity.
 */
#include "ui/common/PanelDivider.h"

#include "ui/common/PanelColors.h"

#include <QPainter>

namespace vesk {

namespace {
constexpr double kVerticalOpacity = 0.2;
constexpr double kHorizontalOpacity = 0.12;
} // namespace

PanelDivider::PanelDivider(QWidget* parent)
    : PanelDivider(Qt::Vertical, parent)
{
}

PanelDivider::PanelDivider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    if (orientation == Qt::Vertical) {
        // Nine pixels leave four clear on each side of the line: width() / 2 is 4 in whole
        // numbers, the middle of columns 0 to 8.
        setFixedWidth(9);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void PanelDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_orientation == Qt::Vertical)
        painter.fillRect(QRect(width() / 2, 0, 1, height()), primaryColor(kVerticalOpacity, palette()));
    else
        painter.fillRect(rect(), primaryColor(kHorizontalOpacity, palette()));
}

} // namespace vesk

#include "moc_PanelDivider.cpp"
