#pragma once

#include <QLineEdit>

namespace vesk {

// A borderless text field placed in a list row to rename an item in place.
// It opens with the keyboard focus and all of its text selected, so typing
// replaces the old name. Return or leaving the field commits; Escape
// cancels. After a cancel, the focus leaving the field commits nothing; a
// commit may still be reported twice (Return, then the focus leaving), so
// the handler must tolerate a repeat.
class InlineRenameField : public QLineEdit {
    Q_OBJECT
public:
    InlineRenameField(const QString& prompt, const QString& text, QWidget* parent = nullptr);

    // Shows `text` from outside; an equal text is not written again.
    void setBoundText(const QString& text);

Q_SIGNALS:
    void committed();
    void cancelled();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_cancelled = false;
    bool m_focusRequested = false;
};

} // namespace vesk
