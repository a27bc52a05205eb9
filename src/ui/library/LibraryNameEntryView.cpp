/*
 * Builds a small name dialog entirely in the constructor, top to bottom in one column: heading,
 * text field, button row. The field drives the action button's enabled state, and a click on the
 * action passes the text to the callback and then accepts the dialog, while Cancel rejects it
 * without calling back.
 */
#include "ui/library/LibraryNameEntryView.h"

#include "ui/common/PanelFonts.h"
#include "ui/library/LibrarySheetStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

LibraryNameEntryView::LibraryNameEntryView(const QString& title, const QString& prompt, const QString& actionTitle,
    const QString& initialName, std::function<void(const QString&)> onSave, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(title, this);
    // QLabel guesses the format by default, so a title that looks like markup would be rendered
    // instead of shown as written.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(scaledFont(QApplication::font(), 17, QFont::Bold));
    column->addWidget(heading);

    m_name = new QLineEdit(initialName, this);
    m_name->setPlaceholderText(prompt);
    m_name->setAccessibleName(prompt);
    // With SetFixedSize the dialog takes its size from the layout, so the field has to carry the
    // width: 390 - 44 = 346, and the two side margins of 22 bring it back to 390.
    m_name->setMinimumWidth(kWidth - 44);
    column->addWidget(m_name);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_action = new QPushButton(actionTitle, this);
    // Return in the field only ends the edit: no button is the default.
    for (QPushButton* button : {m_cancel, m_action}) {
        // Push buttons inside a QDialog are auto-default unless told otherwise, so clearing only
        // the default flag would still let Return click one.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    LibrarySheetStyle::makeProminent(m_action);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    column->addLayout(buttons);

    const auto updateAction = [this] { m_action->setEnabled(!m_name->text().trimmed().isEmpty()); };
    connect(m_name, &QLineEdit::textChanged, this, updateAction);
    // The connection came after the initial text was set, so the first state has to be computed by
    // hand.
    updateAction();
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_action, &QPushButton::clicked, this, [this, onSave = std::move(onSave)] {
        if (m_name->text().trimmed().isEmpty())
            return;
        onSave(m_name->text());
        accept();
    });
}

} // namespace vesk

#include "moc_LibraryNameEntryView.cpp"
