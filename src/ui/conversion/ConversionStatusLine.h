#pragma once

#include <QWidget>

class QLabel;

namespace vesk {

// A line of the conversion windows that reports a problem: red for a
// failure or a refusal, orange for a warning, optionally led by the warning
// triangle. The colours read on the window's own background, light or dark.
// Text is shown as plain text, wrapped to at most `maximumLines` lines.
class ConversionStatusLine : public QWidget {
    Q_OBJECT
public:
    enum class Tone { failure, warning };

    ConversionStatusLine(Tone tone, bool withSymbol, int maximumLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QLabel* label() const { return m_text; }

    static QColor toneColor(Tone tone, const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    Tone m_tone;
    int m_maximumLines;
    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
};

} // namespace vesk
