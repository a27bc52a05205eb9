/*
 * Draws transport buttons from vector shapes instead of icon images. Painting has two stages: a
 * background, either a filled rounded box or the style's own tool button frame, then the glyph
 * centred on top. The glyph drawing is a free function that works on any painter, box and colour,
 * and leaves the painter's state as it found it.
 */
#include "ui/GlyphButton.h"

#include "ui/PanelColors.h"

#include <QPainter>
#include <QPainterPath>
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

void drawTransportGlyph(QPainter& painter, GlyphButton::Glyph glyph, const QRectF& box, const QColor& color)
{
    using Glyph = GlyphButton::Glyph;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Shapes are sized as fractions of the shorter side, so they keep their proportions in a box
    // that is not square.
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    auto triangle = [&](double left, double width, double height, bool pointingRight) {
        QPainterPath path;
        const double top = c.y() - height / 2;
        if (pointingRight) {
            path.moveTo(left, top);
            path.lineTo(left + width, c.y());
            path.lineTo(left, top + height);
        } else {
            path.moveTo(left + width, top);
            path.lineTo(left, c.y());
            path.lineTo(left + width, top + height);
        }
        path.closeSubpath();
        painter.drawPath(path);
    };
    switch (glyph) {
    case Glyph::Play:
        // With `s` at 100 the triangle runs from 34 left of the centre to 44 right of it. The
        // shift to the right offsets the weight of its wide left edge.
        triangle(c.x() - s * 0.34, s * 0.78, s * 0.86, true);
        break;
    case Glyph::Pause: {
        const double bar = s * 0.26;
        const double gap = s * 0.18;
        // With `s` at 100 the bars cover 35 to 9 left of the centre and 9 to 35 right of it, 84
        // high.
        painter.drawRoundedRect(QRectF(c.x() - gap / 2 - bar, c.y() - s * 0.42, bar, s * 0.84), 1, 1);
        painter.drawRoundedRect(QRectF(c.x() + gap / 2, c.y() - s * 0.42, bar, s * 0.84), 1, 1);
        break;
    }
    case Glyph::Next:
        // Two triangles, each half of `s` wide, meet at the centre and together fill the full
        // width.
        triangle(c.x() - s * 0.5, s * 0.5, s * 0.7, true);
        triangle(c.x(), s * 0.5, s * 0.7, true);
        break;
    case Glyph::Previous:
        triangle(c.x() - s * 0.5, s * 0.5, s * 0.7, false);
        triangle(c.x(), s * 0.5, s * 0.7, false);
        break;
    }
    painter.restore();
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QColor glyphColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    if (m_look == Look::Prominent) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Highlight);
        // Disabled is tested before pressed, so a disabled button does not show the pressed fill.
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
        // Icon and text are cleared so that the style paints only the frame and its state.
        option.icon = QIcon();
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
    const QRectF glyphBox(QPointF(0, 0), QSizeF(m_glyphSize, m_glyphSize));
    drawTransportGlyph(painter, m_glyph, glyphBox.translated(QRectF(rect()).center() - glyphBox.center()),
        glyphColor);
}

} // namespace vesk
