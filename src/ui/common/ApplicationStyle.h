#pragma once

#include <QPalette>
#include <QProxyStyle>

namespace vesk {

// The widget style of every Vesk window: Qt's Fusion, which looks the same
// on every desktop and follows the desktop's palette, with the outline of
// each control a user has to find (check boxes, radio buttons, text fields,
// pop-up menus, buttons, spin boxes and slider grooves) drawn so that it
// reads at least 3:1 against the window and base colours, in a light or a
// dark palette. Fusion derives those outlines from the window colour alone,
// which leaves an unchecked check box all but invisible on a dark desktop.
// The outlines are drawn over Fusion's own, on the lines Fusion draws them;
// a control showing keyboard focus keeps Fusion's focus colour.
//
// A button drawn in a colour of its own (the accent colour of a prominent
// button) has its label drawn so that it reads at least 4.5:1 on the face
// Fusion paints, which Fusion lightens from the button colour: white on the
// accent colour would read at 2:1 or less there.
//
// Every slider, pop-up menu and spin box it draws takes the wheel only once
// the user has chosen it (takeWheelOnlyWhenChosen), so that scrolling a
// window never changes a setting on the way.
class ApplicationStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr double kOutlineContrast = 3.0;

    ApplicationStyle();

    using QProxyStyle::polish;
    void polish(QWidget* widget) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
};

// The colour of a raised, enabled button's label in `palette`: its button
// text colour when that reads at least 4.5:1 all over the face Fusion
// paints from its button colour, else black or white, whichever reads
// better there.
QColor readableButtonTextColor(const QPalette& palette);

// The outline of a control drawn in `palette`'s `group`: the window colour
// taken toward the text colour until it reads at least
// `ApplicationStyle::kOutlineContrast`:1 on the window and base colours. A
// disabled control's outline is meant to recede and only has to be seen.
QColor controlOutlineColor(const QPalette& palette, QPalette::ColorGroup group);

} // namespace vesk
