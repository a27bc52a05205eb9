/*
 * Keeps the whole text and elides it afresh on each paint, so a change of width needs no extra
 * bookkeeping.
 */
#include "ui/common/ElidedLabel.h"

#include "ui/common/AccentRoom.h"

#include <QPainter>

namespace vesk {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    // An ignored width lets the layout squeeze the label below the length of its text, so a long
    // text cannot push its window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    keepAccentRoom(*this);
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
    // Three ellipses' width is the least the label asks for, whatever its text; the margins count
    // only in the height.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) * 3,
        fontMetrics().height() + margins.top() + margins.bottom()};
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_fullText, m_mode, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // The accent room lies above the contents.
    drawTextLine(painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace vesk

#include "moc_ElidedLabel.cpp"
