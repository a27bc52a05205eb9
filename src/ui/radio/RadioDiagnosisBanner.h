#pragma once

#include "radio/InternetRadioStation.h"
#include "radio/RadioStreamDiagnostic.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace vesk {

class ElidedLabel;

// The outcome of a stream diagnosis under the saved stations: the station's
// name with the verdict's symbol in its colour, the summary, the ICY bitrate
// and name when the server sent them, and "Dismiss".
class RadioDiagnosisBanner : public QWidget {
    Q_OBJECT
public:
    explicit RadioDiagnosisBanner(QWidget* parent = nullptr);

    void showDiagnostic(const InternetRadioStation& station, const RadioStreamDiagnostic& diagnostic);

    ElidedLabel* nameLabel() const { return m_name; }
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* bitrateLabel() const { return m_bitrate; }
    ElidedLabel* icyNameLabel() const { return m_icyName; }
    QPushButton* dismissButton() const { return m_dismiss; }
    RadioStreamDiagnosticState state() const { return m_state; }

Q_SIGNALS:
    void dismissed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    RadioStreamDiagnosticState m_state = RadioStreamDiagnosticState::failed;
    QLabel* m_symbol = nullptr;
    ElidedLabel* m_name = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_bitrate = nullptr;
    ElidedLabel* m_icyName = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace vesk
