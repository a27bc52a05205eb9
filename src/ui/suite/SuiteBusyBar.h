#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vesk {

class ElidedLabel;
class SuiteOperationRunner;

// The suite window's status bar: while an operation runs, its progress and
// a Cancel button; always the runner's message line, and the suite's name
// at the far end.
class SuiteBusyBar : public QWidget {
    Q_OBJECT
public:
    explicit SuiteBusyBar(SuiteOperationRunner& runner, QWidget* parent = nullptr);

    QProgressBar* progress() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    ElidedLabel* message() const { return m_message; }

private:
    void refresh();

    SuiteOperationRunner& m_runner;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    ElidedLabel* m_message = nullptr;
};

} // namespace vesk
