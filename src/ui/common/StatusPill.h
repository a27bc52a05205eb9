#pragma once

#include <QWidget>

namespace vesk {

// A small rounded label: the playing state or the track count. A prominent
// pill is drawn in the accent colour.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(QWidget* parent = nullptr);

    void setContent(const QString& title, const QString& symbol, bool prominent);
    QString title() const { return m_title; }
    bool isProminent() const { return m_prominent; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont pillFont() const;
    QString label() const;

    QString m_title;
    QString m_symbol;
    bool m_prominent = false;
};

// "0 tracks", "1 track", "12 tracks".
QString trackCountText(qsizetype count);

} // namespace vesk
