#pragma once

#include "ui/common/PanelFonts.h"

#include <QFont>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;

namespace vesk {

// Pieces both conversion windows are built from.

// A titled group box whose content is a top-down stack inset by 10 pixels,
// `spacing` between its rows.
QGroupBox* makeConversionBox(const QString& title, int spacing, QWidget* parent);
// A plain-text label in one of the shared text styles.
QLabel* makeConversionText(ShellTextStyle style, QWidget* parent);
// The window's bold heading, a size above the section titles.
QLabel* makeConversionHeading(const QString& text, QWidget* parent);
// The caption size in the desktop's fixed-width font, for paths and names.
QFont monospacedCaptionFont();
// A pop-up menu with its title to the left, the pair `width` wide.
QWidget* makeTitledMenu(const QString& title, QComboBox* menu, int width, QWidget* parent);

} // namespace vesk
