/*
 * Stacks a symbol, a title and a detail text in a centred column. All sizes and the symbol's
 * colour are set in one place, applyLook(), which runs at the end of construction and again
 * whenever the palette or the font changes.
 */
#include "ui/common/EmptyStateView.h"

#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace vesk {

EmptyStateView::EmptyStateView(PlayerSymbol symbol, const QString& title, const QString& detail, QWidget* parent)
    : EmptyStateView(symbol, title, detail, Look{}, parent)
{
}

EmptyStateView::EmptyStateView(
    PlayerSymbol symbol, const QString& title, const QString& detail, Look look, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_look(look)
    , m_symbolLabel(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_detail(new QLabel(detail, this))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and the equal one after the labels share the spare height, which keeps the
    // column centred vertically.
    column->addStretch(1);
    for (QLabel* label : {m_symbolLabel, m_title, m_detail}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    m_detail->setWordWrap(true);
    showAsSecondaryText(m_detail);
    column->addStretch(1);
    applyLook();
}

void EmptyStateView::setTitle(const QString& title)
{
    m_title->setText(title);
}

void EmptyStateView::setDetail(const QString& detail)
{
    m_detail->setText(detail);
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QString EmptyStateView::detail() const
{
    return m_detail->text();
}

void EmptyStateView::changeEvent(QEvent* event)
{
    // The symbol is a pixmap with its colour painted in, so it would keep the old colour unless
    // drawn again. applyLook() sets fonts on the labels and not on this widget, so it does not
    // bring a FontChange back here.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyLook();
}

void EmptyStateView::applyLook()
{
    // Starting from the application's font each time keeps repeated calls from scaling a font that
    // was already scaled.
    const QFont base = QApplication::font();
    m_title->setFont(scaledFont(base, m_look.titlePoints, QFont::Bold));
    m_detail->setFont(scaledFont(base, m_look.detailPoints));
    // The symbol is as tall as a line of a font of its size would be.
    const int side = int(std::lround(QFontMetricsF(scaledFont(base, m_look.symbolPoints, QFont::Thin)).height()));
    m_symbolLabel->setPixmap(playerSymbolPixmap(m_symbol, secondaryTextColor(palette()), side, devicePixelRatioF()));
}

} // namespace vesk

#include "moc_EmptyStateView.cpp"
