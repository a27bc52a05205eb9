/*
 * Draws one fixed-size square from two stored inputs, an image and a playing flag. Each setter
 * stores its value and schedules a repaint, and paintEvent reads both back to choose between the
 * image and the placeholder symbol, so the setters may be called in either order.
 */
#include "ui/windows/MiniPlayerArtworkTile.h"

#include "ui/common/PanelColors.h"

#include <QPainter>

namespace vesk {

namespace {
constexpr double kFillOpacity = 0.055;
constexpr double kBorderOpacity = 0.08;
constexpr double kPlaceholderOpacity = 0.8;
constexpr int kPlaceholderSidePx = 34;
} // namespace

MiniPlayerArtworkTile::MiniPlayerArtworkTile(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(kSidePx, kSidePx);
}

void MiniPlayerArtworkTile::setArtwork(const QImage& image)
{
    m_image = image;
    update();
}

void MiniPlayerArtworkTile::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    update();
}

void MiniPlayerArtworkTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette& colors = palette();
    painter.fillRect(rect(), colors.color(QPalette::Window));
    painter.fillRect(rect(), primaryColor(kFillOpacity, colors));
    if (!m_image.isNull()) {
        // Fits the image without distorting it: 200 x 100 in the 76-pixel square becomes 76 x 38,
        // centred with the tint visible above and below. Smaller images are enlarged the same way.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), fitted);
        target.moveCenter(rect().center());
        painter.drawImage(target, m_image);
    } else {
        QRectF symbolRect(0, 0, kPlaceholderSidePx, kPlaceholderSidePx);
        symbolRect.moveCenter(QRectF(rect()).center());
        paintPlayerSymbol(painter, placeholderSymbol(), symbolRect, primaryColor(kPlaceholderOpacity, colors));
    }
    drawInsetBorder(painter, QRectF(rect()), primaryColor(kBorderOpacity, colors));
}

} // namespace vesk

#include "moc_MiniPlayerArtworkTile.cpp"
