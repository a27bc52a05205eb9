#pragma once

#include <QWidget>

namespace vesk {

// A 1-pixel horizontal rule in the primary colour at a low opacity, so it
// is equally quiet in a light and a dark palette.
class PanelDivider : public QWidget {
    Q_OBJECT
public:
    explicit PanelDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
