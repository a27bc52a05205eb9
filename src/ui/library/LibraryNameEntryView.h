#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace vesk {

// A one-line name prompt of the library window, shown window-modal: a title,
// a text field and Cancel and the action. The action is enabled while the
// trimmed name is not empty and hands the name as typed to `onSave`.
class LibraryNameEntryView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 390;

    LibraryNameEntryView(const QString& title, const QString& prompt, const QString& actionTitle,
        const QString& initialName, std::function<void(const QString&)> onSave, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLineEdit* m_name;
    QPushButton* m_cancel;
    QPushButton* m_action;
};

} // namespace vesk
