/*
 * Paints a tool button in two layers: a background that depends on the look, then the glyph
 * centred over it. A bordered button leaves its background to the widget style; a prominent one
 * fills a rounded box itself. The setters only store a value and ask for a repaint.
 */
#include "ui/common/GlyphButton.h"

#include "ui/common/PanelColors.h"
#include "ui/common/PlayerSymbols.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace vesk {

GlyphButton::GlyphButton(Glyph glyph, Look look, QWidget* parent)
    : QToolButton(parent)
    , m_glyph(glyph)
    , m_look(look)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(false);
}

void GlyphButton::setGlyph(Glyph glyph)
{
    if (m_glyph == glyph)
        return;
    m_glyph = glyph;
    update();
}

void GlyphButton::setGlyphSize(int pixels)
{
    m_glyphSize = pixels;
    update();
}

namespace {

PlayerSymbol symbolOf(GlyphButton::Glyph glyph)
{
    switch (glyph) {
    case GlyphButton::Glyph::Previous:
        return PlayerSymbol::previous;
    case GlyphButton::Glyph::Play:
        return PlayerSymbol::play;
    case GlyphButton::Glyph::Pause:
        return PlayerSymbol::pause;
    case GlyphButton::Glyph::Next:
        return PlayerSymbol::next;
    }
    // Reached only by a value outside the enumerators; each named glyph returns above.
    return PlayerSymbol::play;
}

} // namespace

void GlyphButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    // An enabled button takes the Active group even in a window without focus, so its glyph does
    // not change when the window loses the focus.
    QColor glyphColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    if (m_look == Look::Prominent) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Highlight);
        if (!isEnabled())
            fill = withOpacity(palette().color(QPalette::WindowText), 0.18);
        else if (isDown())
            fill = withOpacity(fill, 0.72);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, 6, 6);
        glyphColor = isEnabled() ? palette().color(QPalette::HighlightedText)
                                 : palette().color(QPalette::Disabled, QPalette::WindowText);
    } else {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // The style is to draw the frame alone; an icon or text left in the option would appear
        // beneath the glyph.
        option.icon = QIcon();
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
    // Centring in floating point keeps half pixels: in a 30 x 24 button a 12 pixel glyph moves by
    // (15 - 6, 12 - 6) = (9, 6), while the integer centre of that rectangle would be (14, 11).
    const QRectF glyphBox(QPointF(0, 0), QSizeF(m_glyphSize, m_glyphSize));
    paintPlayerSymbol(painter, symbolOf(m_glyph), glyphBox.translated(QRectF(rect()).center() - glyphBox.center()),
        glyphColor);
}

} // namespace vesk

#include "moc_GlyphButton.cpp"
