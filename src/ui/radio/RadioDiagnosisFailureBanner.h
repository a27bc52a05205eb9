#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vesk {

// A failed stream diagnosis under the saved stations: "Stream diagnosis
// failed: " and the reason in red with a warning sign, and "Dismiss".
class RadioDiagnosisFailureBanner : public QWidget {
    Q_OBJECT
public:
    inline static const QString kPrefix = QStringLiteral("Stream diagnosis failed: ");

    explicit RadioDiagnosisFailureBanner(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QLabel* messageLabel() const { return m_message; }
    QPushButton* dismissButton() const { return m_dismiss; }

Q_SIGNALS:
    void dismissed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    QLabel* m_symbol = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace vesk
