/*
 * Supplies the building blocks the audio panels share: the padded group box, captions, fixed-width
 * labels, labelled menus and the two-way link between a check box and a setting. The widgets are
 * created under the parent given, which then owns them.
 */
#include "ui/audio/AudioSectionBox.h"

#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vesk {

namespace {
constexpr int kContentPadding = 10;
} // namespace

AudioSectionBox::AudioSectionBox(const QString& title, int spacing, QWidget* parent)
    : QGroupBox(title, parent)
    , m_content(new QVBoxLayout(this))
{
    m_content->setContentsMargins(kContentPadding, kContentPadding, kContentPadding, kContentPadding);
    m_content->setSpacing(spacing);
}

QLabel* makeSectionCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(shellFont(ShellTextStyle::caption, QApplication::font()));
    label->setWordWrap(true);
    showAsSecondaryText(label);
    return label;
}

QLabel* makeFixedLabel(const QString& text, int width, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QWidget* makeLabelledMenu(const QString& label, QComboBox* menu, int width, bool upTo, QWidget* parent)
{
    auto* pair = new QWidget(parent);
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* name = new QLabel(label, pair);
    // Ties the label to the menu for keyboard mnemonics and assistive tools.
    name->setBuddy(menu);
    layout->addWidget(name);
    // The caller may create the menu without a parent; from here on the pair owns it.
    menu->setParent(pair);
    // Sizes the menu for eight characters and an icon rather than its longest item, so a long
    // device name cannot widen the panel.
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    menu->setMinimumContentsLength(8);
    layout->addWidget(menu, 1);
    if (upTo)
        pair->setMaximumWidth(width);
    else
        pair->setFixedWidth(width);
    return pair;
}

void bindSettingBox(QCheckBox* box, std::function<void(bool)> change, std::function<bool()> current)
{
    // The box is also the connection's context, so the link and both stored functions go away with
    // it.
    QObject::connect(box, &QCheckBox::toggled, box,
        [box, change = std::move(change), current = std::move(current)](bool on) {
            change(on);
            const bool held = current();
            if (box->isChecked() != held) {
                // If a tick turns the box on but the setting still reads false, the box goes back
                // to off; unblocked, that correction would call change() a second time.
                const QSignalBlocker blocker(box);
                box->setChecked(held);
            }
        });
}

} // namespace vesk

#include "moc_AudioSectionBox.cpp"
