#pragma once

#include <QWidget>

class QLabel;

namespace vesk {

class WindowSafeSlider;

// A mixing-desk fader column: the value with a sign and one decimal on top,
// a vertical slider over the range (the lower bound at the bottom), the
// label below. The slider is named `spokenName` for assistive tools (the
// label may be shortened to fit: "Pre", "1k") and its value reads in dB.
// The slider works on doubles; the owner narrows what it writes. The value shown is always the model's, set with `setModelValue`;
// only the user's moves are reported.
class GainFader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 48;
    static constexpr int kValueWidth = 42;
    static constexpr int kTrackLength = 124;
    static constexpr int kTrackThickness = 24;

    GainFader(const QString& label, const QString& spokenName, double minimum, double maximum,
        QWidget* parent = nullptr);

    void setModelValue(double value);

    WindowSafeSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }
    QLabel* nameLabel() const { return m_name; }

Q_SIGNALS:
    void valueEdited(double value);

private:
    QLabel* m_value = nullptr;
    WindowSafeSlider* m_slider = nullptr;
    QLabel* m_name = nullptr;
};

} // namespace vesk
