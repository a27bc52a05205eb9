#pragma once

#include <QWidget>

namespace vesk {

// A one-pixel line between panel sections in a quiet primary colour:
// vertical between side-by-side parts, horizontal between stacked ones.
class PanelDivider : public QWidget {
    Q_OBJECT
public:
    explicit PanelDivider(QWidget* parent = nullptr);
    PanelDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation = Qt::Vertical;
};

} // namespace vesk
