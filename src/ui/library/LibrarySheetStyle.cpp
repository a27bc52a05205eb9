/*
 * Recolours a push button through its own palette, copying the highlight colours into its button
 * colours.
 */
#include "ui/library/LibrarySheetStyle.h"

#include <QApplication>
#include <QPushButton>

namespace vesk::LibrarySheetStyle {

void makeProminent(QPushButton* button)
{
    QPalette palette = QApplication::palette(button);
    // The Disabled group is left out, so its colours stay as they were.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, palette.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
}

} // namespace vesk::LibrarySheetStyle
