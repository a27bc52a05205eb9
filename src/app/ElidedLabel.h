#pragma once

#include <QWidget>

namespace vesk {

// One line of text that is shortened with an ellipsis (at the end, the
// middle or the start) to the width it is given, instead of widening its
// window or being cut off.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text as drawn at the current width.
    QString shownText() const;
    void setTextRole(QPalette::ColorRole role);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
    QPalette::ColorRole m_role = QPalette::WindowText;
};

} // namespace vesk
