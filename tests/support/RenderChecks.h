#pragma once

// What the window tests share: a look at a widget as it is drawn
// (never one flat colour, key parts visible with a size), in the light and
// the dark palette. With VESK_TEST_SCREENSHOTS set to a folder, each look is
// also kept there as a PNG to be inspected by eye.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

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

inline void expectShown(const QWidget* child, const char* what)
{
    ASSERT_NE(child, nullptr) << what;
    EXPECT_TRUE(child->isVisible()) << what;
    EXPECT_GT(child->width(), 0) << what;
    EXPECT_GT(child->height(), 0) << what;
}

} // namespace vesk::test
