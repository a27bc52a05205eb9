#pragma once

#include <QWidget>

namespace vesk {

// What the window shows while files are dragged over it: a light accent
// wash and a card saying "Drop to add audio". It lets every mouse and drag
// event through to the window below.
class DropOverlay : public QWidget {
    Q_OBJECT
public:
    explicit DropOverlay(QWidget* parent = nullptr);

    static const QString kMessage;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vesk
