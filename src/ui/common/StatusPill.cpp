/*
 * Shows a short text, with an optional symbol before it, in a capsule that shrinks by eliding.
 * setContent() stores the content and asks for a new layout and repaint; the size hints and
 * paintEvent() then both go through label() and pillFont(), so what is measured is what is drawn.
 */
#include "ui/common/StatusPill.h"

#include "ui/common/PanelColors.h"
#include "ui/common/SecondaryText.h"

#include <QPainter>

namespace vesk {

QString trackCountText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks"));
}

StatusPill::StatusPill(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusPill::setContent(const QString& title, const QString& symbol, bool prominent)
{
    // Callers may repeat the same content freely: nothing is laid out or painted again.
    if (title == m_title && symbol == m_symbol && prominent == m_prominent)
        return;
    m_title = title;
    m_symbol = symbol;
    m_prominent = prominent;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QFont StatusPill::pillFont() const
{
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::Bold);
    return font;
}

QString StatusPill::label() const
{
    return m_symbol.isEmpty() ? m_title : m_symbol + QStringLiteral(" ") + m_title;
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(pillFont());
    // The 20 pixels exceed the 16 that paintEvent() keeps clear at the sides, so at this width the
    // label fits without eliding.
    return {metrics.horizontalAdvance(label()) + 20, metrics.height() + 8};
}

QSize StatusPill::minimumSizeHint() const
{
    const QFontMetrics metrics(pillFont());
    // A layout may squeeze the pill to about half its title: a title 60 wide with no symbol hints
    // at 80 and shrinks to 46. The cap keeps the minimum from exceeding the hint for very short
    // titles.
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(m_title) / 2 + 16), metrics.height() + 8};
}

void StatusPill::paintEvent(QPaintEvent*)
{
    const PanelColors colors = PanelColors::fromPalette(palette());
    const QColor accent = palette().color(QPalette::Highlight);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const double radius = box.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_prominent ? withOpacity(accent, 0.14) : colors.subtleFill);
    painter.drawRoundedRect(box, radius, radius);
    drawInsetBorder(painter, box, m_prominent ? withOpacity(accent, 0.2) : colors.subtleBorder, 1.0, radius - 0.5);
    painter.setFont(pillFont());
    QColor text = m_prominent ? accent : secondaryTextColor(palette());
    // A light accent on a light panel reads poorly: darken it there.
    if (m_prominent && palette().color(QPalette::Window).lightness() > 128)
        text = accent.darker(125);
    painter.setPen(text);
    const QRect inner = rect().adjusted(8, 0, -8, 0);
    // Elided to the inner width, so that a squeezed label stays clear of the rounded ends.
    painter.drawText(inner, Qt::AlignCenter, painter.fontMetrics().elidedText(label(), Qt::ElideRight, inner.width()));
}

} // namespace vesk

#include "moc_StatusPill.cpp"
