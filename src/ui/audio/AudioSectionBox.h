#pragma once

#include <QGroupBox>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace vesk {

// One section of the advanced audio window: a group box titled in the
// default text style, its content a top-down stack padded 10 pixels on
// every edge with `spacing` between items.
class AudioSectionBox : public QGroupBox {
    Q_OBJECT
public:
    AudioSectionBox(const QString& title, int spacing, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return m_content; }

private:
    QVBoxLayout* m_content = nullptr;
};

// A caption below a section's controls: the caption style in the secondary
// colour, wrapped to the section's width.
QLabel* makeSectionCaption(const QString& text, QWidget* parent);

// A label of fixed width, aligned as given; the rows of the panels line up
// their names and value readouts this way.
QLabel* makeFixedLabel(const QString& text, int width, Qt::Alignment alignment, QWidget* parent);

// A pop-up menu with its label to the left, the pair `width` wide (at most
// `width` wide when `upTo`).
QWidget* makeLabelledMenu(const QString& label, QComboBox* menu, int width, bool upTo, QWidget* parent);

// Makes `box` switch a setting. `change` gets every new tick whichever way
// it came: a click, the Space key, or an assistive tool's "Toggle" action,
// which toggles the box without clicking it. The box then shows `current()`,
// the setting as the store holds it, so it never shows a state the store
// did not take. The panel's own refresh sets the box with its signals
// blocked, so a change from the store is not handed back.
void bindSettingBox(QCheckBox* box, std::function<void(bool)> change, std::function<bool()> current);

} // namespace vesk
