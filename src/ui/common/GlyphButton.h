#pragma once

#include <QToolButton>

namespace vesk {

// A tool button that draws one of the player's symbols itself, so that it
// looks the same with any icon theme and follows the palette: bordered (a
// plain tool button) or prominent (filled with the palette's accent).
class GlyphButton : public QToolButton {
    Q_OBJECT
public:
    enum class Glyph { Previous, Play, Pause, Next };
    enum class Look { Bordered, Prominent };

    GlyphButton(Glyph glyph, Look look, QWidget* parent = nullptr);

    Glyph glyph() const { return m_glyph; }
    void setGlyph(Glyph glyph);
    // Side of the square the glyph fills, in pixels.
    void setGlyphSize(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph m_glyph;
    Look m_look;
    int m_glyphSize = 12;
};

} // namespace vesk
