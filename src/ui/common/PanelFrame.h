#pragma once

#include <QWidget>

namespace vesk {

// A container drawn as one of the main window's panels: the shared panel
// background under a one-pixel panel border.
class PanelFrame : public QWidget {
    Q_OBJECT
public:
    explicit PanelFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
