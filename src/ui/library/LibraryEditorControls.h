#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QBoxLayout;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace vesk {

// The pieces the library's editor sheets share: a bold title-2 heading, a
// secondary caption, a prominent button and the rating picker.
QLabel* editorSheetHeading(const QString& text, QWidget* parent);
QLabel* editorCaption(const QString& text, QWidget* parent);
// Fills the button with the accent colour while it is enabled.
void makeEditorButtonProminent(QPushButton* button);
// Red that reads at 4.5:1 or more on the palette's window colour (a light
// red on dark windows, a deep one on light windows).
QColor errorTextColor(const QPalette& palette);
// Six rows, 0 ("Unrated") to 5 stars, with the rating as item data.
QComboBox* ratingPicker(QWidget* parent);

} // namespace vesk
