#pragma once

// What the window tests share: a look at a widget as it is drawn
// (never one flat colour, key parts visible with a size, no text cut off or
// too faint to read), in the light and the dark palette. With
// VESK_TEST_SCREENSHOTS set to a folder, each look is also kept there as a
// PNG to be inspected by eye.

#include "ui/common/SecondaryText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace vesk::test {

// A dark palette as desktops hand it over: the main roles only. The
// placeholder role keeps whatever default it had.
inline QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xe6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    return dark;
}

// The application's palette for a scope: light (the style's own) or dark.
class PaletteScope {
public:
    explicit PaletteScope(bool dark)
        : m_saved(QApplication::palette())
    {
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    }
    ~PaletteScope() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

// Distinct colours in the widget's rendering (stops counting at `enough`).
inline int distinctColours(const QImage& image, int enough = 16)
{
    QList<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            if (!seen.contains(pixel)) {
                seen.append(pixel);
                if (seen.size() >= enough)
                    return int(seen.size());
            }
        }
    }
    return int(seen.size());
}

// Shows the widget, grabs it and checks it is drawn; keeps a PNG when asked.
inline QImage expectDrawn(QWidget& widget, const QString& name)
{
    widget.show();
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_GE(distinctColours(image), 8) << name.toStdString() << " is (nearly) one flat colour";
    if (const char* folder = std::getenv("VESK_TEST_SCREENSHOTS")) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

// Pixels where two pictures of one size differ.
inline int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

// The pixels of the dots of "Ö" in `font`, drawn with room to spare: what a
// row or label showing "Ögon" rather than "Ogon" must differ by, when the
// accent is drawn whole. Another pair of texts that differ by a capital's
// accent ("Ŝkvor", "Skvor") may be given.
inline int accentPixels(const QFont& font, const QString& accented = QStringLiteral("\u00D6gon"),
    const QString& plain = QStringLiteral("Ogon"))
{
    const auto drawn = [&](const QString& text) {
        QImage image(300, 3 * QFontMetrics(font).height(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(QPoint(8, 2 * QFontMetrics(font).height()), text);
        return image;
    };
    return differingPixels(drawn(accented), drawn(plain));
}

inline void expectShown(const QWidget* child, const char* what)
{
    ASSERT_NE(child, nullptr) << what;
    EXPECT_TRUE(child->isVisible()) << what;
    EXPECT_GT(child->width(), 0) << what;
    EXPECT_GT(child->height(), 0) << what;
}

// What a window's look leaves out of the text check below, or adds to it.
struct TextCheckOptions {
    // Widgets passed over entirely: elided labels (they shorten on purpose)
    // and labels or buttons without text.
    bool skipElidedLabels = false;
    bool skipEmptyTexts = false;
    // Whose width is not checked: elided labels, and labels whose
    // horizontal size policy is Ignored (they give up width on purpose).
    bool elidedLabelsWidthChecked = true;
    bool ignoredLabelsWidthChecked = true;
    // Word-wrapped labels are never checked by width; by height: not at
    // all, as tall as their text needs at their width, or that up to their
    // maximum height.
    enum class WrappedHeight { unchecked, fitsText, fitsTextUpToMaximum };
    WrappedHeight wrappedHeight = WrappedHeight::unchecked;
    // Disabled labels recede on purpose and their contrast is not checked,
    // unless asked.
    bool disabledLabelsRead = false;
    // Labels that recede on purpose in other ways; their contrast is not
    // checked.
    std::function<bool(const QWidget&)> recedes = {};
};

// No label or button visible in `root` shows less than its text needs, and
// every label's text reads at 4.5:1 or better on the root's window colour;
// `options` says what the window's look leaves out.
inline void expectNothingCutOffAndLegible(QWidget& root, const TextCheckOptions& options)
{
    const QColor window = root.palette().color(QPalette::Window);
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root))
            continue;
        const bool elided = widget->inherits("vesk::ElidedLabel");
        if (elided && options.skipElidedLabels)
            continue;
        const auto* label = qobject_cast<QLabel*>(widget);
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!label && !button)
            continue;
        const QString text = label ? label->text() : button->text();
        if (text.isEmpty() && options.skipEmptyTexts)
            continue;
        SCOPED_TRACE(text.toStdString());
        if (label && label->wordWrap()) {
            using WrappedHeight = TextCheckOptions::WrappedHeight;
            if (options.wrappedHeight == WrappedHeight::fitsText) {
                EXPECT_GE(widget->height(), label->heightForWidth(widget->width()));
            } else if (options.wrappedHeight == WrappedHeight::fitsTextUpToMaximum) {
                EXPECT_GE(widget->height(), std::min(label->heightForWidth(widget->width()), label->maximumHeight()));
            }
        } else if ((!elided || options.elidedLabelsWidthChecked)
            && (!label || options.ignoredLabelsWidthChecked
                || label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored)) {
            EXPECT_GE(widget->width(), widget->sizeHint().width());
        }
        if (label && !text.isEmpty() && (widget->isEnabled() || options.disabledLabelsRead)
            && !(options.recedes && options.recedes(*widget))) {
            EXPECT_GE(contrastRatio(label->palette().color(label->foregroundRole()), window), 4.5);
        }
    }
}

// Every list, table, text field and slider shown in `root` has a name for
// assistive tools: a screen reader says what it is, not just "table" or
// "text". (Buttons and labels name themselves by their text.)
inline void expectEveryControlNamed(QWidget& root)
{
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || qobject_cast<QHeaderView*>(widget) || qobject_cast<QScrollBar*>(widget))
            continue;
        if (!qobject_cast<QAbstractItemView*>(widget) && !qobject_cast<QLineEdit*>(widget)
            && !qobject_cast<QAbstractSlider*>(widget))
            continue;
        // The text field inside a combo box or a spin box is named by it.
        if (qobject_cast<QLineEdit*>(widget) && widget->parentWidget()
            && (widget->parentWidget()->inherits("QComboBox")
                || widget->parentWidget()->inherits("QAbstractSpinBox")))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " has no name";
    }
}

} // namespace vesk::test
