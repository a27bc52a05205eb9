/*
 * Shows a problem text in a selectable, wrapped label whose colour comes from the widget's palette
 * and whose font comes from the application font. The constructor builds the child labels and then
 * calls applyLook(); changeEvent() calls it again when palette or font change, so colour, height
 * limit and symbol size follow together.
 */
#include "ui/conversion/ConversionStatusLine.h"

#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/PlayerSymbols.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace vesk {

ConversionStatusLine::ConversionStatusLine(Tone tone, bool withSymbol, int maximumLines, QWidget* parent)
    : QWidget(parent)
    , m_tone(tone)
    , m_maximumLines(maximumLines)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (withSymbol) {
        m_symbol = new QLabel(this);
        m_symbol->setAlignment(Qt::AlignTop);
        layout->addWidget(m_symbol, 0, Qt::AlignTop);
    }
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text, 1);
    applyLook();
}

void ConversionStatusLine::setText(const QString& text)
{
    m_text->setText(text);
    // Text beyond the height limit set in applyLook() is cut off in the label; the tooltip still
    // holds it.
    m_text->setToolTip(text);
}

QString ConversionStatusLine::text() const
{
    return m_text->text();
}

QColor ConversionStatusLine::toneColor(Tone tone, const QPalette& palette)
{
    return statusToneColor(tone == Tone::failure ? StatusTone::failure : StatusTone::warning, palette,
        StatusToneShades::conversion);
}

void ConversionStatusLine::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::ApplicationFontChange)
        applyLook();
}

void ConversionStatusLine::applyLook()
{
    const QColor color = toneColor(m_tone, palette());
    const QFont font = shellFont(ShellTextStyle::caption, QApplication::font());
    // Font and palette are written only when they differ, which spares the label needless updates.
    if (m_text->font() != font)
        m_text->setFont(font);
    QPalette textPalette = m_text->palette();
    if (textPalette.color(QPalette::WindowText) != color) {
        textPalette.setColor(QPalette::WindowText, color);
        m_text->setPalette(textPalette);
    }
    const QFontMetrics metrics(font);
    // Two pixels of slack are added: a line spacing of 15 with two lines gives 15 * 2 + 2 = 32.
    m_text->setMaximumHeight(metrics.lineSpacing() * m_maximumLines + 2);
    if (m_symbol) {
        const int side = metrics.height();
        // The colour is drawn into the pixmap, so a new colour or text height needs a new one.
        m_symbol->setPixmap(playerSymbolPixmap(PlayerSymbol::exclamationTriangleFill, color, side, devicePixelRatioF()));
        m_symbol->setFixedSize(side, side);
    }
}

} // namespace vesk

#include "moc_ConversionStatusLine.cpp"
