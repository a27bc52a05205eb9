/*
 * Draws one line of text, shortened to the current width at each paint, while the full text stays
 * in the tooltip and accessible name.
 */
#include "app/ElidedLabel.h"

#include <QPainter>

namespace vesk {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setToolTip(text);
    setAccessibleName(text);
    // The size hint follows the text's width, so the layout must ask for it again.
    updateGeometry();
    update();
}

void ElidedLabel::setTextRole(QPalette::ColorRole role)
{
    m_role = role;
    update();
}

QString ElidedLabel::shownText() const
{
    // Worked out from the full text at each call, so widening the label brings hidden characters
    // back.
    return fontMetrics().elidedText(m_text, m_mode, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Three ellipsis widths, so a layout can shrink the label far below its text.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3, fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(m_role));
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace vesk
