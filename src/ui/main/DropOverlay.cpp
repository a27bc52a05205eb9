/*
 * Paints a tinted wash over the whole widget and a centred card with an arrow symbol and a
 * message. The card's size follows from the message's font metrics, and the symbol and text are
 * then placed from the card's edges.
 */
#include "ui/main/DropOverlay.h"

#include "ui/common/PanelColors.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk {

const QString DropOverlay::kMessage = QStringLiteral("Drop to add audio");

DropOverlay::DropOverlay(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(kMessage);
}

void DropOverlay::paintEvent(QPaintEvent*)
{
    const QColor accent = palette().color(QPalette::Highlight);
    const PanelColors colors = PanelColors::fromPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), withOpacity(accent, 0.08));

    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int symbol = 48;
    // The wider of message and symbol sets the width, with 22 on either side: a message 150 wide
    // gives 194. A text height of 22 gives 48 + 10 + 22 + 36 = 116, which leaves 18 above the
    // symbol and 18 below the text.
    const int cardWidth = std::max(metrics.horizontalAdvance(kMessage), symbol) + 44;
    const int cardHeight = symbol + 10 + metrics.height() + 36;
    const QRect card(rect().center() - QPoint(cardWidth / 2, cardHeight / 2), QSize(cardWidth, cardHeight));
    painter.fillRect(card, colors.panelBackground);
    drawInsetBorder(painter, card, withOpacity(accent, 0.28));

    // A filled circle with a downward arrow.
    const QRectF circle(card.center().x() - symbol / 2.0, card.top() + 18, symbol, symbol);
    const QColor primary = palette().color(QPalette::WindowText);
    painter.setPen(Qt::NoPen);
    painter.setBrush(primary);
    painter.drawEllipse(circle);
    const QPointF c = circle.center();
    QPainterPath arrow;
    // The shaft is 6 wide and runs from 13 above the centre to 2 below it; the head is 20 wide
    // with its tip 13 below. The arrow is thus 26 high and centred in the 48 circle.
    arrow.moveTo(c.x() - 3, c.y() - 13);
    arrow.lineTo(c.x() + 3, c.y() - 13);
    arrow.lineTo(c.x() + 3, c.y() + 2);
    arrow.lineTo(c.x() + 10, c.y() + 2);
    arrow.lineTo(c.x(), c.y() + 13);
    arrow.lineTo(c.x() - 10, c.y() + 2);
    arrow.lineTo(c.x() - 3, c.y() + 2);
    arrow.closeSubpath();
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawPath(arrow);

    painter.setFont(font);
    painter.setPen(primary);
    // The 10 between circle and text is the same 10 counted in cardHeight; change both together.
    painter.drawText(QRect(card.left(), int(circle.bottom()) + 10, card.width(), metrics.height()), Qt::AlignCenter,
        kMessage);
}

} // namespace vesk

#include "moc_DropOverlay.cpp"
