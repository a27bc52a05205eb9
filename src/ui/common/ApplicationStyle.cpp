#include "ui/common/ApplicationStyle.h"

#include "ui/common/SecondaryText.h"
#include "ui/common/WheelOnlyWhenChosen.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <optional>
#include <utility>

namespace vesk {

namespace {

// Above the floor: where a line bends round a corner or a circle it is
// anti-aliased into what lies under it, which takes a tenth or so off.
constexpr double kOutlineTargetContrast = 3.5;
constexpr double kDisabledOutlineContrast = 2.0;
constexpr double kBlendStep = 0.02;
constexpr double kLabelContrast = 4.5;
// The corner radii of Fusion's frames.
constexpr double kFrameRadius = 2.0;
constexpr double kGrooveRadius = 1.0;

bool showsKeyboardFocus(const QStyleOption& option)
{
    return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

QPalette::ColorGroup colourGroup(const QStyleOption& option)
{
    return option.state.testFlag(QStyle::State_Enabled) ? option.palette.currentColorGroup() : QPalette::Disabled;
}

// A one-pixel line along `centreLine`: the middle of the pixels at the
// rectangle's edges, as Fusion strokes its frames.
QPainterPath roundedFrame(const QRectF& centreLine, double radius)
{
    QPainterPath path;
    path.addRoundedRect(centreLine, radius, radius);
    return path;
}

// The middle of a frame that fills `rect`'s edge pixels.
QRectF edgePixelsOf(const QRect& rect)
{
    return QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
}

// Where Fusion draws the outline of `element`, or nothing when it draws
// none or draws its focus colour there.
std::optional<QPainterPath> primitiveOutline(QStyle::PrimitiveElement element, const QStyleOption& option)
{
    switch (element) {
    case QStyle::PE_IndicatorCheckBox:
        if (!qstyleoption_cast<const QStyleOptionButton*>(&option) || showsKeyboardFocus(option))
            return std::nullopt;
        return roundedFrame(edgePixelsOf(option.rect), 0.0);
    case QStyle::PE_IndicatorRadioButton: {
        if (showsKeyboardFocus(option))
            return std::nullopt;
        const int width = option.rect.width();
        const double radius = (width + (width + 1) % 2) / 2.0 - 1;
        QPainterPath circle;
        circle.addEllipse(QPointF(option.rect.center() + QPoint(1, 1)), radius, radius);
        return circle;
    }
    case QStyle::PE_FrameLineEdit:
        if (option.state.testFlag(QStyle::State_HasFocus))
            return std::nullopt;
        return roundedFrame(edgePixelsOf(option.rect), kFrameRadius);
    case QStyle::PE_PanelButtonCommand: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
        const bool down = option.state & (QStyle::State_Sunken | QStyle::State_On);
        const bool flat = button && button->features.testFlag(QStyleOptionButton::Flat);
        const bool isDefault = button && button->features.testFlag(QStyleOptionButton::DefaultButton)
            && option.state.testFlag(QStyle::State_Enabled);
        // A flat button shows no panel until pressed; the default button and
        // a focused one are outlined in the focus colour.
        if ((flat && !down) || isDefault || showsKeyboardFocus(option))
            return std::nullopt;
        return roundedFrame(edgePixelsOf(option.rect), kFrameRadius);
    }
    default:
        return std::nullopt;
    }
}

void strokeOutline(QPainter* painter, const QPainterPath& outline, const QColor& colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(colour, 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(outline);
    painter->restore();
}

// The two ends of the face Fusion paints for a raised button, from top to
// bottom: its button colour lightened by how dark it is, three quarters as
// saturated, then a gradient from 124% to 102% of that (a shade darker while
// the pointer is away).
std::pair<QColor, QColor> fusionButtonFace(const QPalette& palette)
{
    QColor colour = palette.color(QPalette::Button);
    colour = colour.lighter(100 + std::max(1, (180 - qGray(colour.rgb())) / 6));
    colour.setHsv(colour.hue(), int(colour.saturation() * 0.75), colour.value());
    const QColor resting = colour.darker(104);
    return {resting.lighter(124), resting.lighter(102)};
}

double worstContrastOnFace(const QColor& text, const std::pair<QColor, QColor>& face)
{
    return std::min(contrastRatio(text, face.first), contrastRatio(text, face.second));
}

// Whether Fusion paints a face under the button's label.
bool drawsRaisedFace(QStyle::ControlElement element, const QStyleOption& option)
{
    if (!option.state.testFlag(QStyle::State_Enabled))
        return false;
    if (element == QStyle::CE_PushButtonLabel) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
        return button && !button->features.testFlag(QStyleOptionButton::Flat);
    }
    if (element == QStyle::CE_ToolButtonLabel)
        return option.state.testAnyFlags(QStyle::State_Raised | QStyle::State_Sunken | QStyle::State_On);
    return false;
}

} // namespace

QColor readableButtonTextColor(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::ButtonText);
    const std::pair<QColor, QColor> face = fusionButtonFace(palette);
    if (worstContrastOnFace(text, face) >= kLabelContrast)
        return text;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return worstContrastOnFace(black, face) >= worstContrastOnFace(white, face) ? black : white;
}

QColor controlOutlineColor(const QPalette& palette, QPalette::ColorGroup group)
{
    // Disabled text is dimmed already; the outline heads for the full one.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(group, QPalette::Window);
    const QColor base = palette.color(group, QPalette::Base);
    const double target = group == QPalette::Disabled ? kDisabledOutlineContrast : kOutlineTargetContrast;
    for (double amount = 0.0; amount < 1.0; amount += kBlendStep) {
        const QColor colour = blended(text, window, amount);
        if (contrastRatio(colour, window) >= target && contrastRatio(colour, base) >= target)
            return colour;
    }
    return text;
}

ApplicationStyle::ApplicationStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void ApplicationStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QSlider*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))
        takeWheelOnlyWhenChosen(widget);
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (const std::optional<QPainterPath> outline = primitiveOutline(element, *option))
        strokeOutline(painter, *outline, controlOutlineColor(option->palette, colourGroup(*option)));
}

void ApplicationStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (!drawsRaisedFace(element, *option)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QColor readable = readableButtonTextColor(option->palette);
    if (readable == option->palette.color(QPalette::ButtonText)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto drawWithReadableText = [&](auto copy) {
        copy.palette.setColor(QPalette::ButtonText, readable);
        QProxyStyle::drawControl(element, &copy, painter, widget);
    };
    if (element == CE_PushButtonLabel)
        drawWithReadableText(*qstyleoption_cast<const QStyleOptionButton*>(option));
    else if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option))
        drawWithReadableText(*tool);
    else
        QProxyStyle::drawControl(element, option, painter, widget);
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
    QPainter* painter, const QWidget* widget) const
{
    // Fusion draws a pop-up menu's frame as a button's or a text field's,
    // which drawPrimitive outlines; a spin box and a slider draw their own.
    if (control == CC_SpinBox) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        const auto* spinBox = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        if (spinBox && spinBox->frame && !option->state.testFlag(State_HasFocus)) {
            // Fusion keeps a pixel free above and below the frame.
            strokeOutline(painter, roundedFrame(edgePixelsOf(option->rect.adjusted(0, 1, 0, -1)), kFrameRadius),
                controlOutlineColor(option->palette, colourGroup(*option)));
        }
        return;
    }
    const auto* slider = control == CC_Slider ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
    if (!slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The groove's outline goes under the knob: the groove (and any tick
    // marks) first, then the outline, then the knob.
    QStyleOptionSlider part = *slider;
    part.subControls &= ~SC_SliderHandle;
    QProxyStyle::drawComplexControl(control, &part, painter, widget);
    const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    if (slider->subControls.testFlag(SC_SliderGroove) && groove.isValid() && !showsKeyboardFocus(*slider)) {
        // Fusion insets the groove's frame by a pixel on every side.
        strokeOutline(painter, roundedFrame(edgePixelsOf(groove.adjusted(1, 1, -1, -1)), kGrooveRadius),
            controlOutlineColor(option->palette, colourGroup(*option)));
    }
    if (slider->subControls.testFlag(SC_SliderHandle)) {
        part.subControls = SC_SliderHandle;
        QProxyStyle::drawComplexControl(control, &part, painter, widget);
    }
}

} // namespace vesk

#include "moc_ApplicationStyle.cpp"
