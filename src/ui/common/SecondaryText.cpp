#include "ui/common/SecondaryText.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// How much of the text colour secondary text keeps, before the contrast
// floor. Quiet fills behind secondary text (pills, the current playlist
// row) lighten or darken its background a little, so the floor aims a
// little above 4.5:1.
constexpr double kSecondaryOpacity = 0.62;
constexpr double kTargetContrast = 4.75;
constexpr double kOpacityStep = 0.02;

double linearChannel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF())
        + 0.0722 * linearChannel(rgb.blueF());
}

// Re-derives the placeholder role whenever the palette around the widget
// changes; setting it sends one more change, which finds nothing to do.
class SecondaryTextFollower : public QObject {
public:
    explicit SecondaryTextFollower(QWidget* widget)
        : QObject(widget)
        , m_widget(widget)
    {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::PaletteChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        const QPalette current = m_widget->palette();
        // Only the placeholder role is set on the widget, so every other
        // role keeps following its parent's palette.
        QPalette derived;
        derived.setResolveMask(0);
        bool changed = false;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor colour = secondaryTextColor(current, group);
            derived.setColor(group, QPalette::PlaceholderText, colour);
            changed = changed || current.color(group, QPalette::PlaceholderText) != colour;
        }
        if (changed)
            m_widget->setPalette(derived);
    }

    QWidget* m_widget;
};

} // namespace

QColor blended(const QColor& front, const QColor& back, double amount)
{
    const QColor f = front.toRgb();
    const QColor b = back.toRgb();
    const auto channel = [amount](float x, float y) { return float(amount * x + (1.0 - amount) * y); };
    return QColor::fromRgbF(channel(f.redF(), b.redF()), channel(f.greenF(), b.greenF()),
        channel(f.blueF(), b.blueF()));
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor secondaryTextColor(const QPalette& palette, QPalette::ColorGroup group)
{
    const QColor text = palette.color(group, QPalette::WindowText);
    const QColor window = palette.color(group, QPalette::Window);
    const QColor base = palette.color(group, QPalette::Base);
    // Disabled text is dimmed already and need not stand out.
    if (group == QPalette::Disabled)
        return blended(text, window, kSecondaryOpacity);
    for (double amount = kSecondaryOpacity; amount < 1.0; amount += kOpacityStep) {
        const QColor colour = blended(text, window, amount);
        if (contrastRatio(colour, window) >= kTargetContrast && contrastRatio(colour, base) >= kTargetContrast)
            return colour;
    }
    return blended(text, window, 1.0);
}

void followSecondaryText(QWidget* widget)
{
    new SecondaryTextFollower(widget);
}

void showAsSecondaryText(QLabel* label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
    followSecondaryText(label);
}

} // namespace vesk
