/*
 * Builds the widgets the conversion windows share: titled boxes, labels, progress and result
 * blocks, the button row and the scrolling frame around them. Functions that make several widgets
 * return a struct of plain pointers, while ownership goes through Qt parents. The progress block,
 * result box and bottom row start without a parent, so the caller has to put them into a layout.
 * layOutConversionWindow() then joins column and row, and revealWhenLaidOut() works on the scroll
 * area it returns.
 */
#include "ui/conversion/ConversionWindowParts.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SecondaryText.h"
#include "ui/conversion/ConversionStatusLine.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk {

namespace {
constexpr int kBoxInset = 10;
constexpr double kHeadingPoints = 17;
} // namespace

QGroupBox* makeConversionBox(const QString& title, int spacing, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(kBoxInset, kBoxInset, kBoxInset, kBoxInset);
    layout->setSpacing(spacing);
    return box;
}

QLabel* makeConversionText(ShellTextStyle style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(shellFont(style, QApplication::font()));
    return label;
}

QLabel* makeConversionHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(scaledFont(QApplication::font(), kHeadingPoints, QFont::Bold));
    return label;
}

QFont monospacedCaptionFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width font comes with a size of its own, so the caption's point size is copied
    // onto it.
    font.setPointSizeF(shellFont(ShellTextStyle::caption, QApplication::font()).pointSizeF());
    return font;
}

QWidget* makeTitledMenu(const QString& title, QComboBox* menu, int width, QWidget* parent)
{
    auto* pair = new QWidget(parent);
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(title, pair);
    label->setBuddy(menu);
    layout->addWidget(label);
    menu->setParent(pair);
    // Keeps the combo box from asking for the width of its longest entry, which could exceed the
    // fixed width of the pair.
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    layout->addWidget(menu, 1);
    pair->setFixedWidth(width);
    return pair;
}

QLabel* makePlannedNamesLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(monospacedCaptionFont());
    label->setWordWrap(true);
    // A capital's accent ("Ö") may reach above the font's ascent: the first
    // line leaves room for it, or the label's edge cuts it off.
    const QFontMetrics metrics(label->font());
    const int accentRoom = accentRoomAbove(label->font());
    label->setContentsMargins(0, accentRoom, 0, 0);
    // Accent room, two lines and two pixels of slack: with 3 pixels of accent room and a line
    // spacing of 14, that is 3 + 14 * 2 + 2 = 33.
    label->setMaximumHeight(accentRoom + metrics.lineSpacing() * 2 + 2);
    showAsSecondaryText(label);
    return label;
}

ConversionProgressBlock makeConversionProgressBlock(Qt::TextElideMode elide)
{
    ConversionProgressBlock parts;
    parts.block = new QWidget;
    auto* layout = new QVBoxLayout(parts.block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    parts.bar = new QProgressBar(parts.block);
    parts.bar->setTextVisible(false);
    parts.label = new ElidedLabel(elide, parts.block);
    parts.label->setTextFormat(Qt::PlainText);
    parts.label->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    showAsSecondaryText(parts.label);
    layout->addWidget(parts.bar);
    layout->addWidget(parts.label);
    return parts;
}

ConversionResultBox makeConversionResultBox(int failureLines)
{
    ConversionResultBox parts;
    parts.box = makeConversionBox(QStringLiteral("Result"), 6, nullptr);
    parts.headline = makeConversionText(ShellTextStyle::headline, parts.box);
    parts.box->layout()->addWidget(parts.headline);
    // A count of 0 gives a box with just the headline. The list keeps the order of the layout, so
    // a caller can fill the lines by index.
    for (int i = 0; i < failureLines; ++i) {
        auto* line = new ConversionStatusLine(ConversionStatusLine::Tone::failure, false, 2, parts.box);
        parts.box->layout()->addWidget(line);
        parts.failureLines.append(line);
    }
    return parts;
}

ConversionBottomRow makeConversionBottomRow(const QString& caption, const QString& checkTitle, const QString& runTitle)
{
    ConversionBottomRow parts;
    parts.row = new QWidget;
    auto* row = new QHBoxLayout(parts.row);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* captionLabel = makeConversionText(ShellTextStyle::caption, parts.row);
    captionLabel->setText(caption);
    captionLabel->setWordWrap(true);
    showAsSecondaryText(captionLabel);
    // The caption takes the spare width, which keeps the buttons together at the right.
    row->addWidget(captionLabel, 1);
    parts.cancel = new QPushButton(QStringLiteral("Cancel"), parts.row);
    parts.check = new QPushButton(checkTitle, parts.row);
    parts.run = new QPushButton(runTitle, parts.row);
    parts.run->setDefault(true);
    for (QPushButton* button : {parts.cancel, parts.check, parts.run})
        row->addWidget(button);
    return parts;
}

QScrollArea* layOutConversionWindow(QWidget* view, QWidget* column, QWidget* bottomRow, int padding)
{
    auto* scroll = new QScrollArea(view);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column is fitted to the viewport's width, so its texts wrap there; with the horizontal
    // bar off, anything wider would have no bar to reach it by.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column);
    // The column ends at its boxes; the row keeps the window's inset below.
    if (QLayout* inner = column->layout()) {
        QMargins margins = inner->contentsMargins();
        margins.setBottom(padding / 2);
        inner->setContentsMargins(margins);
    }
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    auto* bottom = new QHBoxLayout;
    // The gap between column and row is split in two: with a padding of 20, the column ends with a
    // margin of 10 and the row adds 10 above itself.
    bottom->setContentsMargins(padding, padding / 2, padding, padding);
    bottom->addWidget(bottomRow);
    layout->addLayout(bottom);
    return scroll;
}

// The box is the timer's context object, so nothing runs if it is destroyed first. It must lie
// inside the scroll area's column, since ensureWidgetVisible() works on descendants of that
// widget.
void revealWhenLaidOut(QScrollArea* scroll, QWidget* box)
{
    // The column grows, and the scroll area takes its new height, through
    // posted layout requests; they are handled before the timer fires.
    QTimer::singleShot(0, box, [scroll, box] {
        // The box may have been hidden again by now; the scroll position is then left alone.
        if (box->isVisible())
            scroll->ensureWidgetVisible(box, 0, 0);
    });
}

} // namespace vesk
