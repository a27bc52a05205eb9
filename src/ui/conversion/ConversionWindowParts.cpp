#include "ui/conversion/ConversionWindowParts.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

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
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    layout->addWidget(menu, 1);
    pair->setFixedWidth(width);
    return pair;
}

} // namespace vesk
