#pragma once

#include <QWidget>

namespace vesk {

// A one-pixel vertical line in the panels' border colour.
class PanelDivider : public QWidget {
    Q_OBJECT
public:
    explicit PanelDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
