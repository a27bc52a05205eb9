#pragma once

#include <QLabel>

namespace vesk {

// A one-line label that shortens its text with an ellipsis (at the end or
// in the middle) instead of growing or being cut off; the whole text is its
// tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_fullText; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
    QString m_fullText;
};

} // namespace vesk
