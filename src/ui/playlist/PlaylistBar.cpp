/*
 * Paints a button-like bar with a title on the left and the track count and a mode symbol on the
 * right. The mode selects the symbol, tooltip and accessible description; setMode and setCount
 * store their value and request a repaint, and paintEvent reads both. sizeHint and paintEvent must
 * agree on the bold font and the vertical padding.
 */
#include "ui/playlist/PlaylistBar.h"

#include "ui/common/PanelColors.h"
#include "ui/common/SecondaryText.h"

#include <QPainter>

namespace vesk {

PlaylistBar::PlaylistBar(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Goes through setMode so that the tooltip and accessible texts are filled in from the start.
    setMode(Mode::Show);
}

void PlaylistBar::setMode(Mode mode)
{
    m_mode = mode;
    setToolTip(mode == Mode::Show ? QStringLiteral("Show Playlist")
                                  : QStringLiteral("Expand the window to show the playlist"));
    setAccessibleName(QStringLiteral("Playlist"));
    // Copies the tooltip, so it has to come after setToolTip; otherwise it would describe the
    // previous mode.
    setAccessibleDescription(toolTip());
    update();
}

void PlaylistBar::setCount(qsizetype count)
{
    m_count = count;
    update();
}

QSize PlaylistBar::sizeHint() const
{
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    // The 14 is the 7 pixels paintEvent trims from the top and again from the bottom. A bold font
    // 16 pixels high gives a bar of 30, which leaves 16 for the text. The vertical policy is
    // Fixed, so this height is kept, while the width may grow past 200.
    return {200, QFontMetrics(bold).height() + 14};
}

void PlaylistBar::paintEvent(QPaintEvent*)
{
    const PanelColors colors = PanelColors::fromPalette(palette());
    QPainter painter(this);
    painter.fillRect(rect(), isDown() ? colors.subtleFill : colors.panelBackground);
    drawInsetBorder(painter, rect(), colors.panelBorder);

    const QRect inner = rect().adjusted(10, 7, -10, -7);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u266B  Playlist"));

    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QString symbol = m_mode == Mode::Show ? QStringLiteral("\u2303") : QStringLiteral("\u2922");
    painter.setPen(secondaryTextColor(palette()));
    QFont symbolFont = small;
    symbolFont.setWeight(QFont::DemiBold);
    painter.setFont(symbolFont);
    // Measured in the same demi-bold font that draws the symbol, because the count is placed by
    // this width. For a symbol 10 pixels wide, the count ends 18 pixels before the right edge of
    // `inner`, leaving a gap of 8.
    const int symbolWidth = QFontMetrics(symbolFont).horizontalAdvance(symbol);
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, symbol);
    painter.setFont(small);
    painter.drawText(inner.adjusted(0, 0, -(symbolWidth + 8), 0), Qt::AlignRight | Qt::AlignVCenter,
        QString::number(m_count));
}

} // namespace vesk

#include "moc_PlaylistBar.cpp"
