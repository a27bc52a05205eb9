#pragma once

#include <QTimer>
#include <QWidget>

class QPainter;
class QRectF;

namespace vesk {

// Draws one frame of the small indeterminate progress indicator: an arc
// turned by `phase` (0 to 1) in `color`.
void paintBusyArc(QPainter& painter, const QRectF& rect, const QColor& color, double phase);

// The indicator as a widget, turning while it is shown.
class PodcastBusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PodcastBusyIndicator(int sidePx, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    double m_phase = 0;
    QTimer m_timer;
};

} // namespace vesk
