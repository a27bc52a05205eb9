#include "ui/common/ShellSymbolView.h"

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
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
}

void ShellSymbolView::setSymbol(PlayerSymbol symbol)
{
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
    QColor color = palette().color(m_role);
    color.setAlphaF(float(color.alphaF() * m_opacity));
    paintPlayerSymbol(painter, m_symbol, QRectF(rect()), color);
}

} // namespace vesk
