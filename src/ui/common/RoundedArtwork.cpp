/*
 * Draws covers clipped to rounded corners. The QImage version scales the cover at each paint and
 * also draws the placeholder; the QPixmap version hands a null pixmap to it and otherwise draws
 * the pixmap as it is. RoundedArtworkView keeps a QImage and so pays for the scaling at each
 * repaint.
 */
#include "ui/common/RoundedArtwork.h"

#include "ui/common/PanelColors.h"
#include "ui/common/PlayerSymbols.h"
#include "ui/common/SecondaryText.h"

#include <QPainter>
#include <QPainterPath>

namespace vesk {

namespace {
constexpr double kFillOpacity = 0.085;
} // namespace

void paintRoundedArtwork(QPainter& painter, const QRectF& rect, const QImage& image, double cornerRadius,
    double placeholderPx, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(rounded, primaryColor(kFillOpacity, palette));
    if (!image.isNull()) {
        painter.setClipPath(rounded);
        // A 200 by 100 image in a 50 by 50 rect becomes 100 by 50; once centred, 25 units on the
        // left and right fall outside the clip, which does the cropping.
        const QSizeF filled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(0, 0), filled);
        target.moveCenter(rect.center());
        painter.drawImage(target, image);
    } else {
        // The note shrinks to fit when the rect is smaller than the size asked for.
        const double side = std::min({placeholderPx, rect.width(), rect.height()});
        QRectF symbol(0, 0, side, side);
        symbol.moveCenter(rect.center());
        paintPlayerSymbol(painter, PlayerSymbol::musicNote, symbol, secondaryTextColor(palette));
    }
    painter.restore();
}

void paintRoundedArtwork(QPainter& painter, const QRectF& rect, const QPixmap& filled, double cornerRadius,
    double placeholderPx, const QPalette& palette)
{
    if (filled.isNull()) {
        paintRoundedArtwork(painter, rect, QImage(), cornerRadius, placeholderPx, palette);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(rounded);
    // Nothing is scaled or filled here, so a pixmap smaller than `rect` would leave the rest of it
    // unpainted.
    painter.drawPixmap(rect.topLeft(), filled);
    painter.restore();
}

RoundedArtworkView::RoundedArtworkView(int sidePx, double cornerRadius, double placeholderPx, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
    , m_placeholderPx(placeholderPx)
{
    setFixedSize(sidePx, sidePx);
}

void RoundedArtworkView::setImage(const QImage& image)
{
    m_image = image;
    // Only schedules the repaint; paintEvent then reads the new image.
    update();
}

void RoundedArtworkView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRoundedArtwork(painter, QRectF(rect()), m_image, m_cornerRadius, m_placeholderPx, palette());
}

} // namespace vesk

#include "moc_RoundedArtwork.cpp"
