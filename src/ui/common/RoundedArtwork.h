#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QPainter;
class QPalette;
class QRectF;

namespace vesk {

// Draws a cover in `rect`: a quiet rounded square, and over it `image`
// scaled to fill the square (its aspect ratio kept, the excess cropped) and
// clipped to the rounded corners, or a music note of `placeholderPx` in the
// secondary colour when there is no image.
void paintRoundedArtwork(QPainter& painter, const QRectF& rect, const QImage& image, double cornerRadius,
    double placeholderPx, const QPalette& palette);
// The same with a cover already scaled and cropped to `rect` (a null pixmap
// draws the placeholder): painting it only copies pixels.
void paintRoundedArtwork(QPainter& painter, const QRectF& rect, const QPixmap& filled, double cornerRadius,
    double placeholderPx, const QPalette& palette);

// A fixed square that shows a cover through paintRoundedArtwork.
class RoundedArtworkView : public QWidget {
    Q_OBJECT
public:
    RoundedArtworkView(int sidePx, double cornerRadius, double placeholderPx, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    bool showsArtwork() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    double m_cornerRadius = 0;
    double m_placeholderPx = 0;
};

} // namespace vesk
