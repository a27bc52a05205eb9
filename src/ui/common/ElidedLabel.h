#pragma once

#include <QLabel>

namespace vesk {

// A one-line label that shortens its text with an ellipsis (at the end or
// in the middle) instead of growing or being cut off; the whole text is its
// tooltip. It leaves room above its text for a capital's accent ("Ö") that
// reaches above its font's ascent, so the accent is drawn whole
// (AccentRoom.h).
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
