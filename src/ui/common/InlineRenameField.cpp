/*
 * Turns key presses and focus changes of a line edit into committed() and cancelled(). m_cancelled
 * carries an Escape over to the focus loss that tends to follow it.
 */
#include "ui/common/InlineRenameField.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace vesk {

InlineRenameField::InlineRenameField(const QString& prompt, const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
    setPlaceholderText(prompt);
    setAccessibleName(prompt);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // textEdited comes from the user's typing and not from setText(), so typing on after an Escape
    // makes leaving the field commit again.
    connect(this, &QLineEdit::textEdited, this, [this] { m_cancelled = false; });
}

void InlineRenameField::setBoundText(const QString& value)
{
    // Writing an equal text would still move the cursor and drop the selection.
    if (text() != value)
        setText(value);
}

void InlineRenameField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    // Only the first showing takes the focus; a field hidden and shown again leaves it where it
    // is.
    if (m_focusRequested)
        return;
    m_focusRequested = true;
    // After the field has been placed in its window; a field removed before
    // then is simply not focused.
    QPointer<InlineRenameField> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->window() || !self->isVisible())
            return;
        self->setFocus(Qt::OtherFocusReason);
        self->selectAll();
    });
}

void InlineRenameField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_cancelled = false;
        event->accept();
        Q_EMIT committed();
        return;
    case Qt::Key_Escape:
        // Set before the signal, because a handler that hides the field makes it lose the focus at
        // once, and focusOutEvent() must already see the cancel.
        m_cancelled = true;
        event->accept();
        Q_EMIT cancelled();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void InlineRenameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The field's own context menu takes the focus only for a moment.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (!m_cancelled)
        Q_EMIT committed();
}

} // namespace vesk

#include "moc_InlineRenameField.cpp"
