/*
 * Builds labels and a rating box for editor forms, and works out colours for an emphasised button
 * and for error text. The functions keep no state between calls; the widgets they create belong to
 * the given parent.
 */
#include "LibraryEditorControls.h"

#include "library/inspect/LibraryMetadataConversions.h"

#include "ui/common/PanelColors.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace vesk {

QLabel* editorSheetHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Otherwise QLabel would guess the format and could render markup found in the text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(scaledFont(QApplication::font(), 17, QFont::Bold));
    return label;
}

QLabel* editorCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    showAsSecondaryText(label);
    return label;
}

void makeEditorButtonProminent(QPushButton* button)
{
    // Starting from the application's palette, not the button's own, lets a repeated call pick up
    // new highlight colours.
    QPalette palette = QApplication::palette(button);
    // A disabled button keeps the plain look, so that it reads as off.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
}

QColor errorTextColor(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const bool darkWindow = isDarkWindow(palette);
    QColor red = darkWindow ? QColor(0xff, 0x6b, 0x60) : QColor(0xc4, 0x1e, 0x1e);
    // Drawn toward the text colour until it reads well on any window.
    const QColor text = palette.color(QPalette::WindowText);
    // Each step blends the result of the last, so the first red's share falls to 0.9, then 0.9 *
    // 0.8 = 0.72, and to zero at step 10, where the text colour itself is reached.
    for (int step = 1; contrastRatio(red, window) < 4.5 && step <= 10; ++step) {
        const double t = step / 10.0;
        red = QColor::fromRgbF(red.redF() + (text.redF() - red.redF()) * t,
            red.greenF() + (text.greenF() - red.greenF()) * t, red.blueF() + (text.blueF() - red.blueF()) * t);
    }
    return red;
}

QComboBox* ratingPicker(QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    // The rating is also the item's data, so it can be read back without parsing the shown text.
    for (int rating = 0; rating <= 5; ++rating)
        picker->addItem(ratingChoiceText(rating), rating);
    return picker;
}

} // namespace vesk
