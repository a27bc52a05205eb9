/*
 * Paints one line of plain text shortened to the width at hand, while the tooltip and accessible
 * name carry it whole. Shortening happens at each paint, so a resize needs no stored result.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>

namespace vesk {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Three ellipses wide, so a layout may shrink the label far below its text.
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect();
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
        fontMetrics().elidedText(m_fullText, m_mode, box.width()));
}

} // namespace vesk
