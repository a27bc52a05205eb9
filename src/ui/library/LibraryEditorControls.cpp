#include "LibraryEditorControls.h"

#include "LibraryMetadataConversions.h"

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
    QPalette palette = QApplication::palette(button);
    // A disabled button keeps the plain look, so that it reads as off.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
}

QComboBox* ratingPicker(QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    for (int rating = 0; rating <= 5; ++rating)
        picker->addItem(ratingChoiceText(rating), rating);
    return picker;
}

} // namespace vesk
