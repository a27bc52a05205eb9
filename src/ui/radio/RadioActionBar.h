#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vesk {

class ElidedLabel;

class InternetRadioViewState;

// The row along the radio window's bottom edge: "Add Selected" for the
// directory, or "Add Station", "Import M3U / PLS", "Diagnose" and "Remove"
// for the saved stations; on the right what the radio plays with "Stop
// Radio", or how many stations are saved.
class RadioActionBar : public QWidget {
    Q_OBJECT
public:
    explicit RadioActionBar(InternetRadioViewState& state, QWidget* parent = nullptr);

    QPushButton* addSelectedButton() const { return m_addSelected; }
    QPushButton* addStationButton() const { return m_addStation; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* diagnoseButton() const { return m_diagnose; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* stopButton() const { return m_stop; }
    ElidedLabel* statusLabel() const { return m_status; }

Q_SIGNALS:
    void addStationRequested();
    void importRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyLook();

    InternetRadioViewState& m_state;
    QPushButton* m_addSelected = nullptr;
    QPushButton* m_addStation = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_diagnose = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_playingSymbol = nullptr;
    ElidedLabel* m_status = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace vesk
