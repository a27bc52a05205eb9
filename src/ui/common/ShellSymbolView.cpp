/*
 * Paints one symbol in a fixed square, looking its colour up in the palette at each paint, so no
 * colour is stored that could go stale.
 */
#include "ui/common/ShellSymbolView.h"

#include "ui/common/PanelColors.h"

#include <QPainter>

namespace vesk {

ShellSymbolView::ShellSymbolView(PlayerSymbol symbol, int sizePx, QPalette::ColorRole role, double opacity,
    QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_sizePx(sizePx)
    , m_role(role)
    , m_opacity(opacity)
{
    // sizeHint() reads m_sizePx, which the initialiser list has set by now.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
}

void ShellSymbolView::setSymbol(PlayerSymbol symbol)
{
    // Setting the same symbol again costs no repaint.
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

QSize ShellSymbolView::sizeHint() const
{
    return QSize(m_sizePx, m_sizePx);
}

void ShellSymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPlayerSymbol(painter, m_symbol, QRectF(rect()), withOpacity(palette().color(m_role), m_opacity));
}

} // namespace vesk

#include "moc_ShellSymbolView.cpp"
