#pragma once

#include "ui/common/PanelFonts.h"

#include <QFont>
#include <QList>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;

namespace vesk {

class ConversionStatusLine;
class ElidedLabel;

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
// The planned file names in the fixed-width caption font, at most two lines high.
QLabel* makePlannedNamesLabel(QWidget* parent);

// A progress bar over its caption line.
struct ConversionProgressBlock {
    QWidget* block = nullptr;
    QProgressBar* bar = nullptr;
    ElidedLabel* label = nullptr;
};
ConversionProgressBlock makeConversionProgressBlock(Qt::TextElideMode elide);

// The "Result" box: a headline over `failureLines` lines for the failures listed.
struct ConversionResultBox {
    QGroupBox* box = nullptr;
    QLabel* headline = nullptr;
    QList<ConversionStatusLine*> failureLines;
};
ConversionResultBox makeConversionResultBox(int failureLines);

// The bottom row: the caption, then Cancel, the check and the run button (the default).
struct ConversionBottomRow {
    QWidget* row = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* check = nullptr;
    QPushButton* run = nullptr;
};
ConversionBottomRow makeConversionBottomRow(const QString& caption, const QString& checkTitle, const QString& runTitle);

// Lays `view` out as a window of the two: `column` in a vertical scroll
// area that takes the height, and `bottomRow` under it, outside the scrolled
// area and inset by `padding` (the column's own inset), so that the buttons
// stay in sight however much the column holds. Returns the scroll area.
QScrollArea* layOutConversionWindow(QWidget* view, QWidget* column, QWidget* bottomRow, int padding);

// Scrolls `scroll` so that `box`, just shown, is in sight once the column
// has made room for it: a result that appears below the fold (at the
// window's smallest size) is brought up rather than left to be found.
void revealWhenLaidOut(QScrollArea* scroll, QWidget* box);

} // namespace vesk
